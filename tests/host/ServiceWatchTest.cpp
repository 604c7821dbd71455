#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/ServiceWatch.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// A part whose thread runs the questions only when the test says so.
struct FakePart {
  bool taking = true;
  std::vector<std::function<void()>> queued;
  ServiceWatch::Post Post() {
    return [this](std::function<void()> answer) {
      if (!taking) return false;
      queued.push_back(std::move(answer));
      return true;
    };
  }
  void Run() {
    for (auto& answer : queued) answer();
    queued.clear();
  }
};

struct ServiceWatchTest : ::testing::Test {
  std::vector<std::string> sent;
  ServiceWatch watch{[this](std::string_view state) { sent.emplace_back(state); }};
  FakePart listener;
  FakePart store;
  ServiceWatch::Clock::time_point t0 = ServiceWatch::Clock::now();

  void SetUp() override {
    watch.Watch("listener", listener.Post(), 5000ms);
    watch.Watch("store", store.Post(), 10000ms);
  }
  int KeepAlives() const {
    return static_cast<int>(std::count(sent.begin(), sent.end(), "WATCHDOG=1"));
  }
};

TEST_F(ServiceWatchTest, KeepsAliveOnlyWhileEveryPartAnswersInTime) {
  // Each step: what the parts do before the tick, the tick's time, the parts that fail it.
  static const struct {
    const char* what;
    bool listenerRuns;
    bool storeRuns;
    std::chrono::milliseconds at;
    Names silent;
  } steps[] = {
      {"the first questions go out", false, false, 0ms, {}},
      {"both answered", true, true, 3000ms, {}},
      {"the store busy, within its limit", true, false, 6000ms, {}},
      {"the store still within its limit", true, false, 12000ms, {}},
      {"the store past its limit", true, false, 16001ms, {"store"}},
      {"the store answers late: it counts again", true, true, 18000ms, {}},
      {"the network thread stuck past its limit", false, true, 23001ms, {"listener"}},
      {"both stuck", false, false, 40000ms, {"listener", "store"}},
  };
  int expectedKeepAlives = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.listenerRuns) listener.Run();
    if (step.storeRuns) store.Run();
    EXPECT_EQ(watch.Tick(t0 + step.at), step.silent);
    if (step.silent.empty()) ++expectedKeepAlives;
    EXPECT_EQ(KeepAlives(), expectedKeepAlives);
    // One question at a time: a part that has not answered is not asked again.
    EXPECT_LE(listener.queued.size(), 1u);
    EXPECT_LE(store.queued.size(), 1u);
  }
}

TEST_F(ServiceWatchTest, APartThatTakesNoQuestionFailsAtOnce) {
  listener.taking = false;  // the listener stopped
  EXPECT_EQ(watch.Tick(t0), Names{"listener"});
  EXPECT_EQ(KeepAlives(), 0);
}

TEST_F(ServiceWatchTest, ReadyAndStatusTellTheManagerOnceEach) {
  watch.Ready("监听端口 8886");
  watch.Status("监听端口 8886");
  watch.Status("监听端口 8886；记录库出错");
  EXPECT_EQ(sent, (Names{"READY=1\nSTATUS=监听端口 8886", "STATUS=监听端口 8886；记录库出错"}));
}

TEST(ServiceWatch, AQuestionAnsweredAfterTheWatchIsGoneIsHarmless) {
  std::function<void()> late;
  {
    ServiceWatch watch([](std::string_view) {});
    watch.Watch(
        "store",
        [&late](std::function<void()> answer) {
          late = std::move(answer);
          return true;
        },
        1000ms);
    watch.Tick(ServiceWatch::Clock::now());
  }
  late();  // under AddressSanitizer: no use after free
}

}  // namespace
}  // namespace vireo
