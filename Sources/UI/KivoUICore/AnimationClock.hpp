#pragma once

#include <memory>

namespace kivo::ui_core {

// The time animations run on, in seconds. The host's clock follows the display; tests drive a
// ManualAnimationClock.
class AnimationClock {
 public:
  virtual ~AnimationClock() = default;
  virtual double now() const = 0;
};

// Monotonic time since the clock was made.
class SteadyAnimationClock final : public AnimationClock {
 public:
  SteadyAnimationClock();
  double now() const override;

 private:
  double origin_;
};

class ManualAnimationClock final : public AnimationClock {
 public:
  double now() const override { return now_; }
  void advance(double seconds) { now_ += seconds; }

 private:
  double now_ = 0;
};

}  // namespace kivo::ui_core
