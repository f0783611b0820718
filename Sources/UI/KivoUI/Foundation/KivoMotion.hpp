#pragma once

#include <functional>
#include <optional>

#include "KivoUI/Foundation/Animation.hpp"
#include "KivoUI/Foundation/Geometry.hpp"
#include "KivoUI/Foundation/MotionPreference.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Transition.hpp"

namespace kivo::kivo_ui {

// The scale factors of hover and press feedback and the library's named animations.
namespace KivoMotion {

// Hovered buttons, icon buttons, cards, tabs and tags.
inline constexpr double hoverScale = 1.006;
// A button held down.
inline constexpr double pressScale = 0.985;
// Hovered list, settings and sidebar rows.
inline constexpr double rowHoverScale = 1.004;

// Hover feedback.
inline constexpr Animation hover = Animation::easeOut(0.15);
// The active-state change of activity icon buttons.
inline constexpr Animation selection = Animation::easeInOut(0.2);
inline constexpr Animation fade = Animation::easeOut(0.2);
inline constexpr Animation smooth = Animation::easeInOut(0.2);
inline constexpr Animation appear = Animation::easeOut(0.2);
inline constexpr Animation disappear = Animation::easeOut(0.2);
// The toast overlays.
inline constexpr Animation easeOutStandard = Animation::easeOut(0.2);
// The pressed state of button styles.
inline constexpr Animation press = Animation::interactiveSpring(0.16, 0.78, 0.02);

// Runs the change once, at once: inside a transaction of the animation when there is one, else
// unanimated.
inline void withOptionalAnimation(const std::optional<Animation>& animation, const std::function<void()>& change) {
  withTransaction(animation, change);
}

}  // namespace KivoMotion

using ui_core::Transition;
using ui_core::TransitionEffect;

// Insertion and removal transitions that become a plain fade when the user asks for less motion.
namespace KivoTransition {
// The move of the top edge with a fade, both ways.
Transition topSlideFade(bool reduceMotion);
// ... unless reduceMotion or disableAnimations is set.
Transition topSlideFade(const KivoMotionPreference& preference);
// Moves in from the top with a fade; leaves by fading.
Transition topSlideIn(bool reduceMotion);
Transition topSlideIn(const KivoMotionPreference& preference);
// Moves in from the bottom with a fade; leaves by fading. With a preference, disableListAnimations
// reduces it too.
Transition bottomSlideIn(bool reduceMotion);
Transition bottomSlideIn(const KivoMotionPreference& preference);
Transition slideIn(Edge edge, bool reduceMotion);
}  // namespace KivoTransition

// The view with the transition of the same stem as its transition.
ui_core::AnyView topSlideFadeTransition(ui_core::AnyView view, bool reduceMotion);
ui_core::AnyView topSlideFadeTransition(ui_core::AnyView view, const KivoMotionPreference& preference);
ui_core::AnyView topSlideInTransition(ui_core::AnyView view, bool reduceMotion);
ui_core::AnyView topSlideInTransition(ui_core::AnyView view, const KivoMotionPreference& preference);
ui_core::AnyView bottomSlideInTransition(ui_core::AnyView view, bool reduceMotion);
ui_core::AnyView bottomSlideInTransition(ui_core::AnyView view, const KivoMotionPreference& preference);
ui_core::AnyView slideInTransition(ui_core::AnyView view, Edge from, bool reduceMotion);

// Where a popover attaches to the view that shows it.
struct PopoverAttachmentAnchor {
  enum class Kind { bounds };
  Kind kind = Kind::bounds;
  bool operator==(const PopoverAttachmentAnchor&) const = default;
};
// The whole bounds of the anchoring view.
inline constexpr PopoverAttachmentAnchor popoverRectAnchor{};

// The view with a popover attached at `anchor`, its arrow on `arrowEdge`; without an edge the arrow
// is on the top edge (the platform's popup windows take one edge, never a set to choose from).
ui_core::AnyView compatPopover(ui_core::AnyView view, ui_core::Binding<bool> isPresented, PopoverAttachmentAnchor anchor,
                               std::optional<Edge> arrowEdge, const std::function<ui_core::AnyView()>& content);

}  // namespace kivo::kivo_ui
