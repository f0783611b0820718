#pragma once

#include <functional>
#include <optional>

namespace kivo::ui_core {

// How a view moves from one state to the next: a timing curve over a duration in seconds, or an
// interactive spring (response and blend duration in seconds, damping as a fraction), optionally
// repeated forever.
struct Animation {
  enum class Curve { linear, easeIn, easeOut, easeInOut, interactiveSpring };

  Curve curve = Curve::easeInOut;
  double duration = 0;
  double response = 0;
  double dampingFraction = 0;
  double blendDuration = 0;
  bool repeatsForever = false;
  bool autoreverses = false;

  static constexpr Animation linear(double duration) { return {Curve::linear, duration}; }
  static constexpr Animation easeIn(double duration) { return {Curve::easeIn, duration}; }
  static constexpr Animation easeOut(double duration) { return {Curve::easeOut, duration}; }
  static constexpr Animation easeInOut(double duration) { return {Curve::easeInOut, duration}; }
  static constexpr Animation interactiveSpring(double response, double dampingFraction, double blendDuration) {
    return {Curve::interactiveSpring, 0, response, dampingFraction, blendDuration};
  }
  constexpr Animation repeatForever(bool autoreverses) const {
    Animation repeated = *this;
    repeated.repeatsForever = true;
    repeated.autoreverses = autoreverses;
    return repeated;
  }

  // The length of one run in seconds; a spring runs until it settles within 0.1 % of its distance.
  double settlingDuration() const;
  // The progress (0 at the start, 1 at the target; a spring may overshoot) `elapsed` seconds into
  // the animation, repetition included. A finished animation answers 1.
  double progress(double elapsed) const;
  // Whether an animation started `elapsed` seconds ago is over (never for one repeated forever).
  bool isFinished(double elapsed) const { return !repeatsForever && elapsed >= settlingDuration(); }

  bool operator==(const Animation&) const = default;
};

// The context of a state change: the animation its effects are shown with (none: at once).
struct Transaction {
  std::optional<Animation> animation;
  bool operator==(const Transaction&) const = default;
};

// The transaction of the change being applied on this thread: the animation with which views show
// the state changes made inside it; none outside an animated change.
std::optional<Animation> currentTransactionAnimation();

// Runs `change` once, at once, inside a transaction animated with `animation` (none: unanimated).
// Transactions nest; the previous one is back in force afterwards, also when `change` throws.
void withTransaction(const std::optional<Animation>& animation, const std::function<void()>& change);

// withTransaction with an animation: the view library's explicit animation.
inline void withAnimation(const Animation& animation, const std::function<void()>& change) {
  withTransaction(animation, change);
}

}  // namespace kivo::ui_core
