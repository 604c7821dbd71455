/*
 * Turns the address settings into network and mask pairs in host byte order, tests client
 * addresses against them, and counts the connections each address holds. The filter parses its
 * list once, in the constructor; text addresses then pass through Allows, which hands IPv4 and
 * IPv4-mapped ones to AllowsV4, and the log lines are built from the same stored setting. The caps
 * keep separate state: each admission must be matched by one Leave, or that address's count stays
 * too high.
 */
#include "net/ClientRules.h"

#include <algorithm>
#include <asio/ip/address.hpp>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>
#include <charconv>
#include <iterator>
#include <system_error>
#include <utility>

#include "text/Text.h"

namespace vireo {
namespace {

// Bad text comes back as an empty result instead of an exception, so each caller can name the
// setting at fault.
std::optional<asio::ip::address_v4> ParseAddressV4(std::string_view text) {
  std::error_code error;
  const asio::ip::address_v4 address = asio::ip::make_address_v4(std::string(text), error);
  if (error) return std::nullopt;
  return address;
}

// "a.b.c.d" or "a.b.c.d/n" with n from 0 to 32; bits of the address past the prefix are ignored.
std::optional<std::pair<std::uint32_t, std::uint32_t>> ParseRange(std::string_view text) {
  const std::size_t slash = text.find('/');
  // Without a slash, the substr up to npos takes the whole text, so a plain address comes this way
  // too and keeps 32 bits.
  const std::optional<asio::ip::address_v4> address = ParseAddressV4(text.substr(0, slash));
  if (!address) return std::nullopt;
  unsigned bits = 32;
  if (slash != std::string_view::npos) {
    const std::string_view prefix = text.substr(slash + 1);
    const char* end = prefix.data() + prefix.size();
    const auto [stop, error] = std::from_chars(prefix.data(), end, bits);
    // The end check refuses "/8x", and the length check refuses "/024", which would otherwise read
    // as 24.
    if (prefix.empty() || prefix.size() > 2 || error != std::errc() || stop != end || bits > 32)
      return std::nullopt;
  }
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return std::pair{address->to_uint() & mask, mask};
}

// Loopback, the private ranges and link-local: the addresses of this machine and its own
// networks, let in while nobody has said who may connect.
constexpr std::pair<std::uint32_t, std::uint32_t> kProtectedV4[] = {
    {0x7F000000, 0xFF000000},  // 127.0.0.0/8
    {0x0A000000, 0xFF000000},  // 10.0.0.0/8
    {0xAC100000, 0xFFF00000},  // 172.16.0.0/12
    {0xC0A80000, 0xFFFF0000},  // 192.168.0.0/16
    {0xA9FE0000, 0xFFFF0000},  // 169.254.0.0/16
};

}  // namespace

std::uint32_t ParseListenAddress(const std::string& value) {
  const std::optional<asio::ip::address_v4> address = ParseAddressV4(TrimControl(value));
  if (!address) {
    throw ListenerError(Gbk("设置 ListenAddress 的值“") + value + Gbk("”不是有效的 IPv4 地址"));
  }
  return address->to_uint();
}

ClientFilter::ClientFilter(const std::optional<std::string>& allowedClients,
                           ProtectedModeWording wording)
    : wording_(std::move(wording)) {
  // An absent setting leaves setting_ without a value; a blank one leaves it present but empty.
  // The two mean opposite things later, so they must stay distinct.
  if (!allowedClients) return;
  setting_ = TrimControl(*allowedClients);
  if (setting_->empty()) return;
  const std::string& value = *setting_;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    // For the last entry comma is npos, and substr cuts the oversized length at the end of the
    // text. A trailing comma yields an empty entry, which is refused like any other bad one.
    const std::string item = TrimControl(std::string_view(value).substr(start, comma - start));
    const auto range = ParseRange(item);
    if (!range) {
      throw ListenerError(Gbk("设置 AllowedClients 中的“") + item +
                          Gbk("”不是有效的 IPv4 地址或地址段"));
    }
    ranges_.push_back({range->first, range->second});
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

bool ClientFilter::AllowsV4(std::uint32_t address) const {
  if (!setting_) {
    return std::any_of(std::begin(kProtectedV4), std::end(kProtectedV4),
                       [&](const auto& range) { return (address & range.second) == range.first; });
  }
  // No ranges here means a blank setting, since a list that is not blank gives at least one range
  // or throws.
  return ranges_.empty() || std::any_of(ranges_.begin(), ranges_.end(), [&](const Range& range) {
           return (address & range.mask) == range.network;
         });
}

bool ClientFilter::Allows(std::string_view text) const {
  std::error_code error;
  const asio::ip::address address = asio::ip::make_address(std::string(text), error);
  if (error) return false;
  if (address.is_v4()) return AllowsV4(address.to_v4().to_uint());
  const asio::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) {
    return AllowsV4(asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_uint());
  }
  if (setting_) return setting_->empty();
  const asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  // The masks keep only the prefix bits: first bytes FC and FD pass the first test, fe80 to febf
  // the second.
  return v6.is_loopback() || (bytes[0] & 0xFE) == 0xFC ||  // fc00::/7
         (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80);  // fe80::/10
}

std::string ClientFilter::Describe() const {
  if (!setting_) {
    return Unset() +
           Gbk("：只接受本机和内网地址（127.0.0.0/8、10.0.0.0/8、172.16.0.0/12、192.168.0.0/16、"
               "169.254.0.0/16）的连接");
  }
  if (setting_->empty()) return Gbk("AllowedClients 为空：接受任何地址的连接");
  return Gbk("只接受 AllowedClients 所列地址的连接：") + *setting_;
}

std::string ClientFilter::RefusalLine(const std::string& address) const {
  if (setting_) {
    return Gbk("拒绝来自 ") + address + Gbk(" 的连接：该地址不在 AllowedClients 之列");
  }
  std::string line =
      Gbk("拒绝来自 ") + address + Gbk(" 的连接：") + Unset() + Gbk("，只接受本机和内网地址");
  if (wording_.howToAllow) line += wording_.howToAllow(address);
  return line;
}

std::string ClientFilter::Unset() const {
  return wording_.unset.empty() ? Gbk("没有设置 AllowedClients") : wording_.unset;
}

ConnectionCaps::Admission ConnectionCaps::Admit(std::uint32_t client, std::size_t open) {
  // The count in `open` excludes the newcomer: with a cap of 2, it is admitted at 0 or 1 and
  // refused at 2. A refusal changes no count, so it must not be followed by Leave.
  if (maxConnections_ != 0 && open >= maxConnections_) return Admission::kOverCap;
  const auto fromClient = perClient_.find(client);
  if (maxPerClient_ != 0 && fromClient != perClient_.end() && fromClient->second >= maxPerClient_)
    return Admission::kOverClientCap;
  ++perClient_[client];
  return Admission::kAdmitted;
}

void ConnectionCaps::Leave(std::uint32_t client) {
  const auto fromClient = perClient_.find(client);
  // An address without an entry is ignored, so its count cannot wrap below zero. Erasing at zero
  // keeps the map from growing with every address ever seen.
  if (fromClient != perClient_.end() && --fromClient->second == 0) perClient_.erase(fromClient);
}

std::size_t ConnectionCaps::OpenFrom(std::uint32_t client) const {
  const auto fromClient = perClient_.find(client);
  return fromClient == perClient_.end() ? 0 : fromClient->second;
}

}  // namespace vireo
