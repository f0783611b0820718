#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KitLocalLMTensors/StepThreadChooser.hpp"

namespace kivo::kit_local_lm_tensors {
namespace {

// What a step takes on a simulated machine: milliseconds by thread count.
using Machine = std::function<double(int step, unsigned threads)>;

struct Run {
  double milliseconds = 0;  // over the steps counted
  std::vector<unsigned> held;  // the chooser's current count after each step
};

// Runs `steps` steps with the counts the chooser picks; the time of those from `countFrom` on is summed.
Run run(StepThreadChooser& chooser, int steps, const Machine& machine, int countFrom = 0) {
  Run result;
  for (int step = 0; step < steps; ++step) {
    const unsigned threads = chooser.next();
    const double milliseconds = machine(step, threads);
    if (step >= countFrom) result.milliseconds += milliseconds;
    chooser.record(threads, milliseconds * 1e-3);
    result.held.push_back(chooser.current());
  }
  return result;
}

Machine steady(std::map<unsigned, double> times) {
  return [times](int, unsigned threads) { return times.at(threads); };
}

// On a steady machine the chooser settles on the fastest count, unless it is within the margin of
// the whole pool, and its probes of the other counts cost a few percent at most.
TEST(StepThreadChooserTest, SettlesOnTheFastestCountAndProbesTheOthersCheaply) {
  struct Case {
    std::string name;
    unsigned pool;
    std::map<unsigned, double> times;
    unsigned settled;
  };
  const std::vector<Case> cases = {
      {"quiet machine", 8, {{1, 40}, {4, 12}, {8, 10}}, 8},
      {"loaded machine", 8, {{1, 40}, {4, 80}, {8, 120}}, 1},
      {"half the pool fastest", 8, {{1, 40}, {4, 15}, {8, 30}}, 4},
      {"half the pool within the margin", 8, {{1, 40}, {4, 9}, {8, 10}}, 8},
      {"two threads, one faster", 2, {{1, 40}, {2, 60}}, 1},
      {"three threads", 3, {{1, 30}, {2, 20}, {3, 16}}, 3},
      {"one thread", 1, {{1, 40}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StepThreadChooser chooser(c.pool);
    EXPECT_EQ(chooser.next(), c.pool);
    const auto result = run(chooser, 1100, steady(c.times), 100);
    EXPECT_EQ(chooser.current(), c.settled);
    EXPECT_EQ(result.held[50], c.settled) << "settled late";
    EXPECT_LE(result.milliseconds, 1.05 * 1000 * c.times.at(c.settled));
  }
  // A count it does not offer is not taken for one of its own.
  StepThreadChooser chooser(8);
  run(chooser, 200, steady({{1, 40}, {4, 80}, {8, 120}}));
  const unsigned next = chooser.next();
  chooser.record(3, 1e-3);
  EXPECT_EQ(chooser.next(), next);
  EXPECT_EQ(chooser.current(), 1u);
}

// Under noise of ±8 %, with one step in ten held up five times as long (the system took a thread
// off its core), the chooser neither goes back and forth between two counts of the same speed nor
// leaves the fastest counts for long.
TEST(StepThreadChooserTest, DoesNotFlapUnderNoiseAndHeldUpSteps) {
  std::uint32_t state = 12345;
  const auto random = [&] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
  };
  const Machine noisy = [&](int, unsigned threads) {
    const double held = random() < 0.1 ? 5.0 : 1.0;
    return (threads == 1 ? 40.0 : 10.0) * (0.92 + 0.16 * random()) * held;
  };
  StepThreadChooser chooser(8);
  const auto result = run(chooser, 2000, noisy);
  int switches = 0;
  for (std::size_t i = 1; i < result.held.size(); ++i) switches += result.held[i] != result.held[i - 1];
  EXPECT_LE(switches, 2);
  EXPECT_NE(chooser.current(), 1u);
  // Steps on one thread: the probes, and whatever a switch cost.
  StepThreadChooser counted(8);
  int single = 0;
  for (int step = 0; step < 2000; ++step) {
    const unsigned threads = counted.next();
    single += threads == 1;
    counted.record(threads, noisy(step, threads) * 1e-3);
  }
  EXPECT_LE(single, 60);
}

// The machine's load comes and goes: the chooser follows within a few dozen steps each time.
TEST(StepThreadChooserTest, FollowsTheLoadWhenItChanges) {
  const auto quiet = steady({{1, 40}, {4, 12}, {8, 10}});
  const auto loaded = steady({{1, 70}, {4, 120}, {8, 150}});
  StepThreadChooser chooser(8);
  run(chooser, 300, quiet);
  EXPECT_EQ(chooser.current(), 8u);
  const auto busy = run(chooser, 300, loaded);
  EXPECT_EQ(busy.held[30], 1u);
  EXPECT_EQ(chooser.current(), 1u);
  const auto calm = run(chooser, 300, quiet);
  EXPECT_EQ(calm.held[60], 8u);
  EXPECT_EQ(chooser.current(), 8u);
}

}  // namespace
}  // namespace kivo::kit_local_lm_tensors
