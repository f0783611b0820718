/*
 * Turns elapsed seconds into eased progress and keeps one running track per node and property.
 * Animator::animate stores a track, value blends its two ends by Animation::progress, and tick
 * erases the tracks that are over; until then a finished track keeps answering its target. The
 * times passed to these three must come from one clock, because only their differences count. The
 * transaction's animation is held separately, per thread.
 */
#include "KivoUICore/Animation.hpp"

#include <cmath>

#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/Animator.hpp"

namespace kivo::ui_core {
namespace {

thread_local std::optional<Animation> transactionAnimation;

// The cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at time fraction x.
double bezier(double x1, double y1, double x2, double y2, double x) {
  auto sample = [](double a1, double a2, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * a1 + 3 * u * t * t * a2 + t * t * t;
  };
  double lo = 0, hi = 1, t = x;
  // Bisects for the curve parameter whose x matches the time fraction. This relies on x rising
  // with t, which holds while x1 and x2 lie within 0 to 1.
  for (int i = 0; i < 40; ++i) {
    const double value = sample(x1, x2, t);
    if (std::abs(value - x) < 1e-7) break;
    (value < x ? lo : hi) = t;
    t = (lo + hi) / 2;
  }
  return sample(y1, y2, t);
}

// A spring from 0 to 1 with the given response (the period of the undamped spring) and damping.
double spring(double response, double damping, double t) {
  const double omega = 2 * M_PI / std::max(response, 1e-3);
  const double zeta = std::clamp(damping, 0.0, 1.0);
  // At critical damping wd would be 0 and the formula below would divide by it.
  if (zeta >= 1) return 1 - (1 + omega * t) * std::exp(-omega * t);
  const double wd = omega * std::sqrt(1 - zeta * zeta);
  return 1 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
}

}  // namespace

double Animation::settlingDuration() const {
  if (curve != Curve::interactiveSpring) return duration;
  // The envelope e^(-ζωt) falls below 0.1 %.
  const double omega = 2 * M_PI / std::max(response, 1e-3);
  // The floor of 0.05 keeps the duration finite for an undamped spring. With response 0.5 and
  // damping 1, omega is about 12.57 and the result about 0.55 s plus blendDuration.
  const double zeta = std::clamp(dampingFraction, 0.05, 1.0);
  return std::log(1000.0) / (zeta * omega) + blendDuration;
}

double Animation::progress(double elapsed) const {
  const double length = settlingDuration();
  if (length <= 0) return 1;
  if (elapsed <= 0) return 0;
  double t = elapsed;
  if (repeatsForever) {
    const double cycles = std::floor(elapsed / length);
    t = elapsed - cycles * length;
    // Odd cycles run backwards: with length 2 and elapsed 2.5, cycles is 1, t goes from 0.5 to
    // 1.5, and x is 0.75.
    if (autoreverses && static_cast<long long>(cycles) % 2 == 1) t = length - t;
  } else if (elapsed >= length) {
    return 1;
  }
  const double x = t / length;
  switch (curve) {
    case Curve::linear: return x;
    case Curve::easeIn: return bezier(0.42, 0, 1, 1, x);
    case Curve::easeOut: return bezier(0, 0, 0.58, 1, x);
    case Curve::easeInOut: return bezier(0.42, 0, 0.58, 1, x);
    case Curve::interactiveSpring: return spring(response, dampingFraction, t);
  }
  return 1;
}

std::optional<Animation> currentTransactionAnimation() { return transactionAnimation; }

void withTransaction(const std::optional<Animation>& animation, const std::function<void()>& change) {
  struct Restore {
    std::optional<Animation> previous;
    ~Restore() { transactionAnimation = previous; }
  } restore{transactionAnimation};
  transactionAnimation = animation;
  change();
}

void Animator::animate(std::uint64_t node, std::uint16_t property, double from, double to, const Animation& animation,
                       double now) {
  // A running track overrides `from`, so retargeting midway causes no jump.
  const double start = value(node, property, now).value_or(from);
  if (start == to && !animation.repeatsForever) {
    // Dropping the track also stops an older one that was heading elsewhere.
    tracks_.erase(key(node, property));
    return;
  }
  tracks_[key(node, property)] = Track{start, to, animation, now};
}

std::optional<double> Animator::value(std::uint64_t node, std::uint16_t property, double now) const {
  const auto found = tracks_.find(key(node, property));
  if (found == tracks_.end()) return std::nullopt;
  const Track& track = found->second;
  const double p = track.animation.progress(now - track.start);
  return track.from + (track.to - track.from) * p;
}

bool Animator::isAnimating(std::uint64_t node, std::uint16_t property) const {
  return tracks_.contains(key(node, property));
}

std::vector<std::uint64_t> Animator::tick(double now) {
  std::vector<std::uint64_t> removed;
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    if (it->second.animation.isFinished(now - it->second.start)) {
      // The key holds the property in its low 16 bits and the node above them.
      if ((it->first & 0xffff) == AnimatedProperty::removal) removed.push_back(it->first >> 16);
      it = tracks_.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

void Animator::forget(std::uint64_t node) {
  std::erase_if(tracks_, [node](const auto& entry) { return entry.first >> 16 == node; });
}

SteadyAnimationClock::SteadyAnimationClock() : origin_(0) {
  // origin_ is still 0 here, so now() answers the raw monotonic time.
  origin_ = now();
}

double SteadyAnimationClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9 - origin_;
}

}  // namespace kivo::ui_core
