#include "KivoUI/Foundation/AppViewModifiers.hpp"

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Foundation/HoverFeedback.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using ui_core::Alignment;
using ui_core::AnyView;
using ui_core::Axis;
using ui_core::FlexibleFrame;
using ui_core::infinity;

namespace {

AnyView horizontalDivider() { return AnyView(AppDivider{Axis::horizontal}); }
AnyView verticalDivider() { return AnyView(AppDivider{Axis::vertical}); }

struct HoverScaleView {
  AnyView content;
  AppHoverScale feedback;
  bool operator==(const HoverScaleView&) const = default;

  AnyView body(ui_core::ViewContext& context) const {
    const auto hovered = context.state(false);
    const bool isHovering = hovered.get();
    const KivoMotionPreference motion = context.environment().effectiveMotionPreference();
    return content.scaleEffect(feedback.shownScale(isHovering, motion))
        .animation(feedback.hoverAnimation(motion), isHovering)
        .onHover(hoverSetter(hovered, feedback, motion));
  }
};

}  // namespace

AnyView appTopDivider(AnyView view) { return view.overlay(horizontalDivider(), Alignment::top()); }
AnyView appBottomDivider(AnyView view) { return view.overlay(horizontalDivider(), Alignment::bottom()); }
AnyView appLeadingDivider(AnyView view) { return view.overlay(verticalDivider(), Alignment::leading()); }
AnyView appTrailingDivider(AnyView view) { return view.overlay(verticalDivider(), Alignment::trailing()); }
AnyView appLeadingAndTrailingDividers(AnyView view) { return appTrailingDivider(appLeadingDivider(std::move(view))); }
AnyView appTopAndBottomDividers(AnyView view) { return appBottomDivider(appTopDivider(std::move(view))); }
AnyView appEdgeDividers(AnyView view) {
  return appLeadingAndTrailingDividers(appTopAndBottomDividers(std::move(view)));
}

AnyView appVisible(AnyView view, bool visible) { return visible ? view : AnyView(); }

AnyView appIf(AnyView view, bool condition, const std::function<AnyView(AnyView)>& transform) {
  return condition ? transform(std::move(view)) : view;
}

AnyView appUnless(AnyView view, bool condition, const std::function<AnyView(AnyView)>& transform) {
  return condition ? view : transform(std::move(view));
}

AnyView appFillFrame(AnyView view) { return view.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity}); }

AnyView appFillHeight(AnyView view, Alignment alignment) {
  return view.frame(FlexibleFrame{.maxHeight = infinity, .alignment = alignment});
}

AnyView appFillWidth(AnyView view, Alignment alignment) {
  return view.frame(FlexibleFrame{.maxWidth = infinity, .alignment = alignment});
}

AnyView appInVStack(AnyView view, std::optional<double> spacing, ui_core::HorizontalAlignment alignment, bool topSpacer,
                    bool bottomSpacer) {
  return ui_core::VStack({topSpacer ? ui_core::Spacer() : AnyView(), std::move(view),
                          bottomSpacer ? ui_core::Spacer() : AnyView()},
                         {.alignment = alignment, .spacing = spacing});
}

AnyView appInHStack(AnyView view, std::optional<double> spacing, ui_core::VerticalAlignment alignment,
                    bool leadingSpacer, bool trailingSpacer) {
  return ui_core::HStack({leadingSpacer ? ui_core::Spacer() : AnyView(), std::move(view),
                          trailingSpacer ? ui_core::Spacer() : AnyView()},
                         {.alignment = alignment, .spacing = spacing});
}

AnyView appClip(AnyView view, double cornerRadius, ui_core::RoundedCornerStyle style) {
  return view.clipShape(ui_core::ShapeOutline::roundedRectangle(cornerRadius, style));
}
AnyView appClipContinuous(AnyView view, double cornerRadius) {
  return appClip(std::move(view), cornerRadius, ui_core::RoundedCornerStyle::continuous);
}
AnyView appClipRadius16(AnyView view) { return appClipContinuous(std::move(view), 16); }
AnyView appClipRadius24(AnyView view) { return appClipContinuous(std::move(view), 24); }

AnyView appPlainButton(AnyView view, std::function<void()> action) {
  return ui_core::Button(std::move(view), std::move(action));
}

AnyView appHoverScale(AnyView view, double scale, double duration) {
  return AnyView(HoverScaleView{std::move(view), AppHoverScale{scale, duration}});
}

AnyView appScrollContainer(AnyView view, ui_core::Axes axes, bool showsIndicators,
                           std::optional<ui_core::EdgeInsets> contentInsets) {
  if (contentInsets) view = view.padding(*contentInsets);
  return ui_core::ScrollView(std::move(view), axes, showsIndicators);
}

AnyView appShadow(AnyView view, AppShadowLevel level) { return view.shadow(shadow(level)); }

AnyView ContentLayout::body() const {
  return ui_core::ColorView(clearColor).frame(FlexibleFrame{.minWidth = 320, .minHeight = 240});
}

}  // namespace kivo::kivo_ui
