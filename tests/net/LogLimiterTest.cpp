/*
 * Drives a LogLimiter with a clock turned by hand, a timer of one slot and a vector as its log, so
 * the one-second spacing of lines is tested without waiting. Count either writes a line at once or
 * schedules a call; Advance moves the clock and makes that call when its time is reached. Lines
 * hands over what was written and empties the vector, so each look sees just the lines since the
 * one before.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/LogLimiter.h"
#include "text/Text.h"

namespace vireo::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A limiter whose clock and timer the test turns: time stands still until Advance, and the call
// scheduled runs when Advance reaches it, as the network thread's timer would.
class LogLimiterTest : public ::testing::Test {
 protected:
  LogLimiterTest()
      : limiter_(
            [](const std::string& detail, std::size_t count) {
              return "refused " + detail + CountSuffix(count);
            },
            {[this](const std::string& line) { lines_.push_back(line); }, [this] { return now_; },
             [this](LogLimiter::Clock::time_point at, std::function<void()> due) {
               // The assertion returns from the lambda when it fails, so the pending call stays in
               // place and is not overwritten.
               ASSERT_FALSE(due_) << "one call scheduled at a time";
               dueAt_ = at;
               due_ = std::move(due);
             }}) {}

  void Advance(std::chrono::milliseconds by) {
    now_ += by;
    // The slot is emptied before the call runs, so the call may schedule another without tripping
    // the assertion in the hook. A call due exactly now runs too.
    if (due_ && dueAt_ <= now_) std::exchange(due_, nullptr)();
  }

  std::vector<std::string> Lines() { return std::exchange(lines_, {}); }

  LogLimiter::Clock::time_point now_{std::chrono::hours(1000)};
  LogLimiter::Clock::time_point dueAt_;
  std::function<void()> due_;
  std::vector<std::string> lines_;
  // Declared last: the state its hooks reach through `this` is built before the limiter and
  // destroyed after it.
  LogLimiter limiter_;
};

TEST(CountSuffixTest, NamesTheCountOfSeveralEventsOnly) {
  EXPECT_EQ(CountSuffix(0), "");
  EXPECT_EQ(CountSuffix(1), "");
  EXPECT_EQ(CountSuffix(2), Gbk("（自上条记录以来共 2 次）"));
  EXPECT_EQ(CountSuffix(1234), Gbk("（自上条记录以来共 1234 次）"));
}

TEST_F(LogLimiterTest, TheFirstEventIsLoggedAtOnceAndTheNextOnesOnceTheSecondIsOver) {
  limiter_.Count("a");
  EXPECT_THAT(Lines(), ElementsAre("refused a"));

  Advance(100ms);
  limiter_.Count("b");
  Advance(100ms);
  limiter_.Count("c");
  Advance(100ms);
  limiter_.Count("d");
  EXPECT_THAT(Lines(), IsEmpty());
  // With "a" logged at T, now_ is T+300 ms and the call is due at T+1000 ms; counting from "b"
  // would give T+1100 ms.
  EXPECT_EQ(dueAt_, now_ - 300ms + 1s) << "a second after the line, not after the event";
  Advance(699ms);
  EXPECT_THAT(Lines(), IsEmpty());
  Advance(1ms);
  EXPECT_THAT(Lines(), ElementsAre("refused d" + CountSuffix(3))) << "the latest event's detail";

  // The second after that line has its own count; one event alone has no count.
  Advance(500ms);
  // The line for "d" came at T+1000 ms, so "e" at T+1500 ms must wait until T+2000 ms.
  limiter_.Count("e");
  Advance(500ms);
  EXPECT_THAT(Lines(), ElementsAre("refused e"));
  EXPECT_FALSE(due_);
}

TEST_F(LogLimiterTest, AnEventASecondOrMoreAfterTheLastLineIsLoggedAtOnce) {
  // The 1000 ms gap is the boundary: exactly one second after a line, the next event is logged
  // without a scheduled call.
  for (const auto gap : {1000ms, 5000ms, 1000ms}) {
    SCOPED_TRACE(gap.count());
    limiter_.Count("a");
    EXPECT_THAT(Lines(), ElementsAre("refused a"));
    Advance(gap);
  }
  EXPECT_FALSE(due_);
}

TEST_F(LogLimiterTest, FlushLogsWhatIsCountedAndResetForgetsTheLastLine) {
  limiter_.Count("a");
  Advance(10ms);
  limiter_.Count("b");
  limiter_.Count("c");
  EXPECT_THAT(Lines(), ElementsAre("refused a"));
  limiter_.Flush();
  EXPECT_THAT(Lines(), ElementsAre("refused c" + CountSuffix(2)));
  limiter_.Flush();
  EXPECT_THAT(Lines(), IsEmpty()) << "nothing counted since";

  // The owner stopped: the call scheduled is dropped, and the limiter starts afresh.
  due_ = nullptr;
  limiter_.Reset();
  // No time has passed since the flushed line, so "d" is logged at once just because Reset forgot
  // that line.
  limiter_.Count("d");
  EXPECT_THAT(Lines(), ElementsAre("refused d"));
}

}  // namespace
}  // namespace vireo::test
