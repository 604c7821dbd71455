/*
 * Builds log lines by joining fixed GBK text to the caller's values. The peer and reason go in
 * unconverted, so they must already be GBK. Where a line about one client takes a count,
 * CountSuffix ends it, and adds nothing for a count of one.
 */
#include "net/ListenerLines.h"

#include "net/LogLimiter.h"
#include "text/Text.h"

namespace vireo {
namespace {

std::string Client(const std::string& peer) { return Gbk("客户端 ") + peer; }

}  // namespace

// The count stands inside the sentence rather than in CountSuffix, so it shows even at one: a cap
// of 200 and one refusal print both 200 and 1.
std::string OverCapLine(std::size_t maxConnections, std::size_t count) {
  return Gbk("同时打开的连接已达上限 ") + std::to_string(maxConnections) +
         Gbk(" 个，自上条记录以来拒绝了 ") + std::to_string(count) + Gbk(" 个新连接");
}

std::string OverClientCapLine(const std::string& peer, std::size_t maxPerClient,
                              std::size_t count) {
  return Client(peer) + Gbk(" 同时打开的连接已达上限 ") + std::to_string(maxPerClient) +
         Gbk(" 个（MaxConnectionsPerClient），新连接已关闭") + CountSuffix(count);
}

std::string RequestTimedOutLine(const std::string& peer, std::chrono::seconds limit,
                                std::size_t count) {
  // The limit prints as whole seconds however long it is: two minutes gives 120.
  return Client(peer) + Gbk(" 在 ") + std::to_string(limit.count()) +
         Gbk(" 秒内没有发来完整的请求，连接已关闭") + CountSuffix(count);
}

// Takes no count, so each call stands for one reply given up.
std::string ReplyTimedOutLine(const std::string& peer, std::chrono::seconds limit) {
  return Client(peer) + Gbk(" 在 ") + std::to_string(limit.count()) +
         Gbk(" 秒内没有收下回复，连接已关闭");
}

std::string OverQueueLine(const std::string& peer, std::size_t maxQueued, std::size_t count) {
  return Client(peer) + Gbk(" 等待处理的请求已达上限 ") + std::to_string(maxQueued) +
         Gbk(" 个（MaxQueuedPerClient），新请求的连接已重置") + CountSuffix(count);
}

std::string GoneBeforeServedLine(const std::string& peer, std::size_t count) {
  return Client(peer) + Gbk(" 在请求处理之前已断开连接，请求已丢弃，没有操作设备") +
         CountSuffix(count);
}

// The client comes after the opening words here, so this line does not start with the client
// prefix.
std::string NoHandlerLine(const std::string& peer, const std::string& reason) {
  return Gbk("无法为") + Client(peer) + Gbk(" 的连接建立请求处理程序：") + reason +
         Gbk("；连接已关闭，没有回复");
}

std::string FailedRequestLine(const std::string& peer, const std::string& reason) {
  return Client(peer) + Gbk(" 的请求处理出错：") + reason + Gbk("；连接已关闭");
}

}  // namespace vireo
