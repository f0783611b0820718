#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kivo::kit_local_lm_tensors {

// Picks how many threads a generated token's step hands its work to, from the times of the steps
// before. On a busy machine the pool's threads are taken off their cores and a step with many
// threads can be slower than one on the calling thread alone; the chooser keeps the count whose
// recent steps were fastest. The candidates are one thread, about half of the pool and the whole
// pool. It stays on its current count and now and then runs one step with another (a probe); it
// moves to another count only when the median of that count's last five steps is clearly below
// the current one's, so noise and a step or two that the system held up do not make it flap. A count far slower than the current one is
// probed ever more rarely (its probes cost time), and when the current count's steps grow much
// slower or faster than they were (the machine's load changed), the others' old times are dropped
// and each is probed again soon. A pure function of the steps it is told about: no clock of its own.
class StepThreadChooser {
 public:
  // `threads`: the pool's threads, the calling thread included.
  explicit StepThreadChooser(unsigned threads);

  // The thread count for the next step.
  unsigned next() const { return next_; }
  // The count the chooser holds to be fastest (what it runs when it does not probe).
  unsigned current() const { return candidates_[current_].threads; }

  // A step that ran with `threads` took `seconds`. Counts other than the candidates are ignored.
  void record(unsigned threads, double seconds);

  static constexpr int kWindow = 5;              // the last steps per count whose median is compared
  static constexpr int kEnough = 3;              // steps a count needs before it is compared
  static constexpr std::int64_t kFilling = 2;    // steps between probes until a count has enough
  static constexpr std::int64_t kInterval = 16;  // steps between probes of a count near the current one
  static constexpr std::int64_t kLongestInterval = 128;
  static constexpr double kSwitchBelow = 0.85;  // another count's median below this × the current's: switch
  static constexpr double kFarAbove = 1.2;      // above this × the current's: probe it half as often
  static constexpr double kDrift = 1.5;         // the current count's median moved by this factor: probe the others again

 private:
  struct Candidate {
    unsigned threads = 1;
    std::array<double, kWindow> times{};
    int filled = 0;
    int nextSlot = 0;
    std::int64_t interval = kFilling;
    std::int64_t due = 0;

    bool enough() const { return filled >= kEnough; }
    double median() const;
    void add(double seconds);
  };

  void chooseNext();

  std::vector<Candidate> candidates_;
  std::size_t current_ = 0;
  unsigned next_ = 1;
  std::int64_t step_ = 0;
  double reference_ = 0;  // the current count's median when it was last compared
};

}  // namespace kivo::kit_local_lm_tensors
