#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "KivoUICore/Animation.hpp"

namespace kivo::ui_core {

// The animatable properties of a node, by number: its frame, its colour, each drawing effect's two
// values, and the progress of its insertion and removal transitions.
namespace AnimatedProperty {
inline constexpr std::uint16_t frameX = 0, frameY = 1, frameWidth = 2, frameHeight = 3;
inline constexpr std::uint16_t red = 4, green = 5, blue = 6, alpha = 7;
constexpr std::uint16_t effect(std::size_t index, int component) { return std::uint16_t(8 + index * 2 + component); }
inline constexpr std::uint16_t insertion = 1000, removal = 1001;
}  // namespace AnimatedProperty

// Running interpolations, each from a value to a target along its animation's curve. A new
// animation of a running property starts from where the running one is.
class Animator {
 public:
  void animate(std::uint64_t node, std::uint16_t property, double from, double to, const Animation& animation,
               double now);
  // The presentation value while the property animates.
  std::optional<double> value(std::uint64_t node, std::uint16_t property, double now) const;
  double presented(std::uint64_t node, std::uint16_t property, double model, double now) const {
    return value(node, property, now).value_or(model);
  }
  bool isAnimating(std::uint64_t node, std::uint16_t property) const;
  // Drops finished animations; answers the nodes whose removal transition ended.
  std::vector<std::uint64_t> tick(double now);
  void forget(std::uint64_t node);
  bool empty() const { return tracks_.empty(); }

 private:
  struct Track {
    double from;
    double to;
    Animation animation;
    double start;
  };
  static std::uint64_t key(std::uint64_t node, std::uint16_t property) { return node << 16 | property; }
  std::unordered_map<std::uint64_t, Track> tracks_;
};

}  // namespace kivo::ui_core
