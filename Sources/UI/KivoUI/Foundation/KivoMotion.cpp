/*
 * Builds insertion and removal transitions and attaches them to views. The overloads that take a
 * preference reduce it to a reduceMotion flag and forward to the bool overloads, which choose
 * between a plain fade and a slide. The view functions further down pass the result to the view's
 * transition() call, while the popover helper stands apart from this path.
 */
#include "KivoUI/Foundation/KivoMotion.hpp"

namespace kivo::kivo_ui {
namespace {

// The first effect is the insertion and the second the removal, each an edge with a fade flag, so
// the view leaves by the edge it came in from.
Transition slideFade(Edge edge) { return {{edge, true}, {edge, true}}; }

}  // namespace

namespace KivoTransition {

Transition topSlideFade(bool reduceMotion) { return reduceMotion ? Transition::opacity() : slideFade(Edge::top); }

Transition topSlideFade(const KivoMotionPreference& preference) { return topSlideFade(!preference.allowsAnimations()); }

Transition topSlideIn(bool reduceMotion) { return slideIn(Edge::top, reduceMotion); }

Transition topSlideIn(const KivoMotionPreference& preference) { return topSlideIn(!preference.allowsAnimations()); }

Transition bottomSlideIn(bool reduceMotion) { return slideIn(Edge::bottom, reduceMotion); }

Transition bottomSlideIn(const KivoMotionPreference& preference) {
  // Asks about list animations, where the top variants ask allowsAnimations(): with only list
  // animations disabled, this becomes a fade while topSlideIn() still slides.
  return bottomSlideIn(!preference.allowsListAnimations());
}

Transition slideIn(Edge edge, bool reduceMotion) {
  if (reduceMotion) return Transition::opacity();
  // A removal without an edge doesn't move: slideIn(Edge::top, false) enters from the top with a
  // fade, then fades out in place.
  return {{edge, true}, {std::nullopt, true}};
}

}  // namespace KivoTransition

}  // namespace kivo::kivo_ui

namespace kivo::kivo_ui {

using ui_core::AnyView;

AnyView topSlideFadeTransition(AnyView view, bool reduceMotion) {
  return view.transition(KivoTransition::topSlideFade(reduceMotion));
}
AnyView topSlideFadeTransition(AnyView view, const KivoMotionPreference& preference) {
  return view.transition(KivoTransition::topSlideFade(preference));
}
AnyView topSlideInTransition(AnyView view, bool reduceMotion) {
  return view.transition(KivoTransition::topSlideIn(reduceMotion));
}
AnyView topSlideInTransition(AnyView view, const KivoMotionPreference& preference) {
  return view.transition(KivoTransition::topSlideIn(preference));
}
AnyView bottomSlideInTransition(AnyView view, bool reduceMotion) {
  return view.transition(KivoTransition::bottomSlideIn(reduceMotion));
}
AnyView bottomSlideInTransition(AnyView view, const KivoMotionPreference& preference) {
  return view.transition(KivoTransition::bottomSlideIn(preference));
}
AnyView slideInTransition(AnyView view, Edge from, bool reduceMotion) {
  return view.transition(KivoTransition::slideIn(from, reduceMotion));
}

// Runs `content` during this call, whatever isPresented holds, so the popover's view is built up
// front. An empty function yields a default AnyView, since calling it would throw
// std::bad_function_call.
AnyView compatPopover(AnyView view, ui_core::Binding<bool> isPresented, PopoverAttachmentAnchor,
                      std::optional<Edge> arrowEdge, const std::function<AnyView()>& content) {
  // The anchor is the view's whole bounds, where the back end attaches every popover.
  return view.popover(std::move(isPresented), content ? content() : AnyView(), arrowEdge.value_or(Edge::top));
}

}  // namespace kivo::kivo_ui
