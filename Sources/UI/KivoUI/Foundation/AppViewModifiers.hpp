#pragma once

#include <functional>
#include <optional>

#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::kivo_ui {

// The small styling modifiers of the library, as functions over a view.

// Edge dividers: AppDivider views overlaid on the view, each aligned to its edge (horizontal ones on
// the top and bottom edges, vertical ones on the leading and trailing edges), in the order named.
ui_core::AnyView appTopDivider(ui_core::AnyView view);
ui_core::AnyView appBottomDivider(ui_core::AnyView view);
ui_core::AnyView appLeadingDivider(ui_core::AnyView view);
ui_core::AnyView appTrailingDivider(ui_core::AnyView view);
ui_core::AnyView appLeadingAndTrailingDividers(ui_core::AnyView view);
ui_core::AnyView appTopAndBottomDividers(ui_core::AnyView view);
ui_core::AnyView appEdgeDividers(ui_core::AnyView view);

// Layout.
// The view when `visible`, else an empty view.
ui_core::AnyView appVisible(ui_core::AnyView view, bool visible);
// The transformed view when the flag holds, else the view unchanged; appUnless the other way round.
ui_core::AnyView appIf(ui_core::AnyView view, bool condition,
                       const std::function<ui_core::AnyView(ui_core::AnyView)>& transform);
ui_core::AnyView appUnless(ui_core::AnyView view, bool condition,
                           const std::function<ui_core::AnyView(ui_core::AnyView)>& transform);
// A frame of unbounded maximum width and height, content centred.
ui_core::AnyView appFillFrame(ui_core::AnyView view);
// A frame of unbounded maximum height with the alignment; the width is left alone.
ui_core::AnyView appFillHeight(ui_core::AnyView view, ui_core::Alignment alignment = ui_core::Alignment::center());
// A frame of unbounded maximum width with the alignment; the height is left alone.
ui_core::AnyView appFillWidth(ui_core::AnyView view, ui_core::Alignment alignment = ui_core::Alignment::center());
// The view in a stack, with a flexible spacer before and/or after it.
ui_core::AnyView appInVStack(ui_core::AnyView view, std::optional<double> spacing = std::nullopt,
                             ui_core::HorizontalAlignment alignment = ui_core::HorizontalAlignment::center,
                             bool topSpacer = false, bool bottomSpacer = false);
ui_core::AnyView appInHStack(ui_core::AnyView view, std::optional<double> spacing = std::nullopt,
                             ui_core::VerticalAlignment alignment = ui_core::VerticalAlignment::center,
                             bool leadingSpacer = false, bool trailingSpacer = false);
// The view clipped to a rounded rectangle of that radius and corner style.
ui_core::AnyView appClip(ui_core::AnyView view, double cornerRadius, ui_core::RoundedCornerStyle style);
ui_core::AnyView appClipContinuous(ui_core::AnyView view, double cornerRadius);
ui_core::AnyView appClipRadius16(ui_core::AnyView view);
ui_core::AnyView appClipRadius24(ui_core::AnyView view);
// A plain button whose label is the view.
ui_core::AnyView appPlainButton(ui_core::AnyView view, std::function<void()> action);
// The view scaled by `scale` about its centre while the pointer is over it and motion is allowed
// (AppHoverScale); hover changes animate ease-out over `duration` only when motion is allowed.
ui_core::AnyView appHoverScale(ui_core::AnyView view, double scale = AppHoverScale{}.scale,
                               double duration = AppHoverScale{}.duration);
// A scroll view over the axes whose content is the view, padded by the insets when there are any.
ui_core::AnyView appScrollContainer(ui_core::AnyView view, ui_core::Axes axes = {false, true},
                                    bool showsIndicators = true,
                                    std::optional<ui_core::EdgeInsets> contentInsets = std::nullopt);

// Graded shadows (AppShadowLevel), one shorthand per level.
ui_core::AnyView appShadow(ui_core::AnyView view, AppShadowLevel level);
inline ui_core::AnyView appShadowNone(ui_core::AnyView view) { return appShadow(std::move(view), AppShadowLevel::none); }
inline ui_core::AnyView appShadowXs(ui_core::AnyView view) { return appShadow(std::move(view), AppShadowLevel::xs); }
inline ui_core::AnyView appShadowSm(ui_core::AnyView view) { return appShadow(std::move(view), AppShadowLevel::sm); }
inline ui_core::AnyView appShadowMd(ui_core::AnyView view) { return appShadow(std::move(view), AppShadowLevel::md); }
inline ui_core::AnyView appShadowLg(ui_core::AnyView view) { return appShadow(std::move(view), AppShadowLevel::lg); }
inline ui_core::AnyView appShadowXl(ui_core::AnyView view) { return appShadow(std::move(view), AppShadowLevel::xl); }
inline ui_core::AnyView appShadowXxl(ui_core::AnyView view) { return appShadow(std::move(view), AppShadowLevel::xxl); }
inline ui_core::AnyView appShadowXxxl(ui_core::AnyView view) { return appShadow(std::move(view), AppShadowLevel::xxxl); }

// A placeholder that takes what it is offered but never less than 320 by 240, centred.
struct ContentLayout {
  bool operator==(const ContentLayout&) const = default;
  ui_core::AnyView body() const;
};

// Whether a scrolling container inside should leave scrolling to an outer one. Nothing reads it yet.
struct PreferOuterScrollKey {
  using Value = bool;
  static Value defaultValue() { return false; }
};

}  // namespace kivo::kivo_ui
