#pragma once

// What the listener's tests share: a listener on a free port whose handlers the test steers
// (FakeHandler: reply, throw, block behind a gate) and whose log lines it takes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TcpClient.h"
#include "Waiting.h"
#include "net/Connection.h"
#include "net/Listener.h"
#include "text/Text.h"

namespace vireo::test {

enum class Behaviour { Reply, Throw, ReplyThenThrow, Block, FactoryThrows, FactoryGivesNothing };

// What the handlers of one listener saw; shared by the worker threads and the test.
struct Seen {
  std::mutex mutex;
  std::vector<std::u16string> texts;
  std::vector<RequestContext> contexts;  // of each request, as texts
  std::atomic<int> handlersMade{0};
  std::atomic<int> handlersBlocked{0};
  std::atomic<int> handlersFinished{0};
  std::atomic<int> handling{0};       // in HandleMessage now
  std::atomic<int> mostHandling{0};   // the most ever at once
  std::set<std::thread::id> threads;  // of the factory and the handlers

  void OnThread() {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  }

  std::vector<std::u16string> TakeTexts() {
    std::lock_guard lock(mutex);
    return std::exchange(texts, {});
  }
};

// Answers "got:" and the request, or a fixed reply when one is set.
class FakeHandler final : public MessageHandler {
 public:
  FakeHandler(Seen& seen, Behaviour behaviour, std::string fixedReply, Gate& gate)
      : seen_(seen), behaviour_(behaviour), fixedReply_(std::move(fixedReply)), gate_(gate) {}

  void HandleMessage(Connection& connection, const RequestContext& context,
                     const std::u16string& text) override {
    seen_.OnThread();
    const int now = ++seen_.handling;
    for (int most = seen_.mostHandling;
         now > most && !seen_.mostHandling.compare_exchange_weak(most, now);) {
    }
    struct Leaving {
      std::atomic<int>& handling;
      ~Leaving() { --handling; }
    } leaving{seen_.handling};
    {
      std::lock_guard lock(seen_.mutex);
      seen_.texts.push_back(text);
      seen_.contexts.push_back(context);
    }
    if (behaviour_ == Behaviour::Throw) throw std::runtime_error("handler failed");
    if (behaviour_ == Behaviour::Block) {
      ++seen_.handlersBlocked;
      gate_.Wait();
    }
    WriteReply(connection, fixedReply_.empty() ? "got:" + GbkFromUnicode(text) : fixedReply_);
    ++seen_.handlersFinished;
    if (behaviour_ == Behaviour::ReplyThenThrow) throw std::runtime_error("handler failed late");
  }

 private:
  Seen& seen_;
  Behaviour behaviour_;
  std::string fixedReply_;
  Gate& gate_;
};

class ListenerTest : public ::testing::Test {
 protected:
  void StartListener(Listener::StopTimes times = {}) { StartListener(ListenerOptions{}, times); }

  // Replaces the listener running, if any. Its log lines are kept for TakeLog.
  void StartListener(ListenerOptions options, Listener::StopTimes times = {}) {
    options.log = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_.push_back(line);
    };
    listener_ = std::make_unique<Listener>([this] { return MakeHandler(); }, times);
    listener_->Start(0, std::move(options));
    ASSERT_NE(listener_->Port(), 0);
  }

  std::vector<std::string> TakeLog() {
    std::lock_guard lock(logMutex_);
    return std::exchange(log_, {});
  }

  std::uint16_t Port() const { return listener_->Port(); }

  // Sends `request` on new connections until one is served, adding those refused to `refused`;
  // gives the reply.
  std::string ExchangeOnceThereIsRoom(const std::string& request, int& refused) {
    std::string reply;
    EXPECT_TRUE(WaitUntil([&] {
      reply = Exchange(Port(), request);
      if (reply.empty()) ++refused;
      return !reply.empty();
    }));
    return reply;
  }

  // Takes log lines until the counts that `countIn` reads in them add up to `events` (each line
  // must count some), or kWaitLimit has passed; gives the lines.
  std::vector<std::string> TakeCountedLines(int events,
                                            const std::function<int(const std::string&)>& countIn) {
    std::vector<std::string> lines;
    int logged = 0;
    EXPECT_TRUE(WaitUntil([&] {
      for (std::string& line : TakeLog()) {
        const int count = countIn(line);
        EXPECT_GT(count, 0) << line;
        logged += std::max(count, 0);
        lines.push_back(std::move(line));
      }
      return logged >= events;
    }));
    EXPECT_EQ(logged, events);
    return lines;
  }

  std::unique_ptr<MessageHandler> MakeHandler() {
    seen_.OnThread();
    ++seen_.handlersMade;
    const Behaviour behaviour = behaviour_;
    if (behaviour == Behaviour::FactoryThrows) throw std::runtime_error("no handler today");
    if (behaviour == Behaviour::FactoryGivesNothing) return nullptr;
    std::lock_guard lock(replyMutex_);
    return std::make_unique<FakeHandler>(seen_, behaviour, fixedReply_, gate_);
  }

  void SetFixedReply(std::string gbk) {
    std::lock_guard lock(replyMutex_);
    fixedReply_ = std::move(gbk);
  }

  Seen seen_;
  Gate gate_;
  std::atomic<Behaviour> behaviour_{Behaviour::Reply};
  std::mutex replyMutex_;
  std::string fixedReply_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
  // Last, so it stops (and its workers end) before what the handlers use goes.
  std::unique_ptr<Listener> listener_;
};

// How many events a line of a kind logged at most once a second stands for: 1 for `head` alone,
// the count of its ending otherwise; 0 for another line.
inline int TalliedIn(const std::string& line, const std::string& head) {
  if (line == head) return 1;
  const std::string open = head + Gbk("（自上条记录以来共 ");
  const std::string close = Gbk(" 次）");
  if (line.size() <= open.size() + close.size() || line.rfind(open, 0) != 0 ||
      line.compare(line.size() - close.size(), close.size(), close) != 0)
    return 0;
  return std::stoi(line.substr(open.size(), line.size() - open.size() - close.size()));
}

}  // namespace vireo::test
