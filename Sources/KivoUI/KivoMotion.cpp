/*
 * Chooses view transitions, falling back to a plain opacity change when motion is reduced; the
 * overloads taking a preference turn it into that flag.
 */
#include "KivoUI/KivoMotion.hpp"

namespace kivo::kivo_ui {
namespace {

Transition slideFade(Edge edge) { return {{edge, true}, {edge, true}}; }

}  // namespace

namespace KivoTransition {

Transition topSlideFade(bool reduceMotion) { return reduceMotion ? Transition::opacity() : slideFade(Edge::top); }

Transition topSlideFade(const KivoMotionPreference& preference) { return topSlideFade(!preference.allowsAnimations()); }

Transition topSlideIn(bool reduceMotion) { return slideIn(Edge::top, reduceMotion); }

Transition topSlideIn(const KivoMotionPreference& preference) { return topSlideIn(!preference.allowsAnimations()); }

Transition bottomSlideIn(bool reduceMotion) { return slideIn(Edge::bottom, reduceMotion); }

// Asks about list animations, while the top variants ask about animations in general, so one
// preference can give different answers.
Transition bottomSlideIn(const KivoMotionPreference& preference) {
  return bottomSlideIn(!preference.allowsListAnimations());
}

Transition slideIn(Edge edge, bool reduceMotion) {
  if (reduceMotion) return Transition::opacity();
  // Only the first part carries the edge, whereas slideFade gives it to both.
  return {{edge, true}, {std::nullopt, true}};
}

}  // namespace KivoTransition

}  // namespace kivo::kivo_ui
