/*
 * Tests the rule by which WorkerShare keeps one client from taking the last worker while another
 * was served less than a second ago. Each case replays takes and ends on a new share, then asks
 * AtBound at set times. Ends lower a client's count; the second is measured from the other
 * client's latest take.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "net/WorkerShare.h"

namespace vireo::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kA = 1;
constexpr std::uint32_t kB = 2;
constexpr std::uint32_t kC = 3;

// A request of `client` taken by a worker, or one of his ended, `at` ms after the start.
struct Step {
  bool take;
  std::uint32_t client;
  int at;
};
Step Take(std::uint32_t client, int at) { return {true, client, at}; }
// The time 0 is a filler: the replay passes only the client to WorkerShare::End.
Step End(std::uint32_t client) { return {false, client, 0}; }

// Whether `client`'s next request waits, asked `at` ms after the start.
struct Ask {
  std::uint32_t client;
  int at;
  bool waits;
};

// The times are set, not waited for: the unit takes the present time from its caller.
TEST(WorkerShareTest, OneWorkerIsLeftToAnotherDeskWhileHeIsAbout) {
  static const struct {
    const char* what;
    // From two workers up, the bound on a client is one less: 2 of 3, or 1 of 2. With 1, or with 0
    // for no limit, a client is never told to wait.
    std::size_t maxWorkers;
    std::vector<Step> steps;
    // In "a desk taken again", B's take at 0 is 1700 ms old when A asks, so A goes on although he
    // holds two. In "a third desk taken", C's take at 2000 holds A back at 2100, but no longer at
    // 3000, exactly a second later.
    std::vector<Ask> asks;
  } cases[] = {
      {"a desk alone has every worker",
       3,
       {Take(kA, 0), Take(kA, 100), Take(kA, 200)},
       {{kA, 300, false}}},
      {"with another desk about, a desk at the bound waits and one below it does not",
       3,
       {Take(kB, 0), Take(kA, 100), Take(kA, 200)},
       {{kA, 300, true}, {kB, 300, false}}},
      {"a desk still served but taken a second ago or more is not about",
       3,
       {Take(kB, 0), Take(kA, 100), Take(kA, 200)},
       {{kA, 999, true}, {kA, 1000, false}, {kA, 5000, false}}},
      {"with two workers each desk holds one: the last taken looks at the one before",
       2,
       {Take(kA, 0), Take(kB, 900)},
       {{kA, 1000, true}, {kB, 999, true}, {kB, 1000, false}}},
      {"one worker: no bound on a desk", 1, {Take(kB, 0), Take(kA, 0)}, {{kA, 0, false}}},
      {"no bound on the workers: none on a desk",
       0,
       {Take(kB, 0), Take(kA, 0), Take(kA, 0), Take(kA, 0)},
       {{kA, 0, false}}},
      {"a request's end brings its desk below the bound",
       3,
       {Take(kB, 0), Take(kA, 0), Take(kA, 0), End(kA)},
       {{kA, 0, false}}},
      {"a desk whose requests all ended counts from none again",
       3,
       {Take(kB, 0), Take(kA, 0), Take(kA, 0), End(kA), End(kA), Take(kA, 0), Take(kA, 0)},
       {{kA, 0, true}}},
      {"the ends of one desk leave another's count",
       3,
       {Take(kA, 0), Take(kA, 0), Take(kB, 0), Take(kB, 0), End(kB), End(kB)},
       {{kA, 0, true}, {kB, 0, false}}},
      {"a desk taken again keeps the other one in memory, not his own earlier take",
       3,
       {Take(kB, 0), Take(kA, 1500), Take(kA, 1600)},
       {{kA, 1700, false}}},
      {"a third desk taken: the others look at him",
       3,
       {Take(kA, 0), Take(kA, 0), Take(kB, 100), Take(kC, 2000)},
       {{kA, 2100, true}, {kA, 3000, false}}},
  };
  // An hour past the clock's epoch, so no step falls on the value of a default time point.
  const WorkerShare::Clock::time_point start{1h};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerShare share(c.maxWorkers);
    for (const Step& step : c.steps) {
      if (step.take) {
        share.Take(step.client, start + std::chrono::milliseconds(step.at));
      } else {
        share.End(step.client);
      }
    }
    // One case asks for 1000 ms and then for 999 ms, so an answer must depend on the time passed
    // in and not on earlier questions.
    for (const Ask& ask : c.asks) {
      SCOPED_TRACE("client " + std::to_string(ask.client) + " at " + std::to_string(ask.at));
      EXPECT_EQ(share.AtBound(ask.client, start + std::chrono::milliseconds(ask.at)), ask.waits);
    }
  }
}

}  // namespace
}  // namespace vireo::test
