/*
 * Draws loading placeholders and the moving sheen over them. The paragraph placeholder measures
 * the offered width and makes one block per line; each block passes its filled outline to the
 * shimmer function, which wraps it in a view that keeps the sweep's phase in state. Phase and band
 * width are fractions of the content's width, so one sweep suits blocks of any size.
 */
#include "KivoUI/Content/AppSkeleton.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "KivoUI/Foundation/AppTheme.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Animation.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

namespace {

// Keeps the phase of one sheen. Appearing moves the phase from start to end, and the band's offset
// follows it.
struct ShimmerView {
  ui_core::AnyView content;
  bool operator==(const ShimmerView&) const = default;

  ui_core::AnyView body(ui_core::ViewContext& context) const {
    const auto phase = context.state(Shimmer::startPhase);
    const KivoMotionPreference motion = context.environment().effectiveMotionPreference();
    const double shown = phase.get();
    const std::optional<ui_core::Animation> sweep =
        motion.allowsAnimations() ? std::optional(Shimmer::sweep) : std::nullopt;
    // The reader's content is made at layout, outside the appearing transaction: it animates the
    // phase change itself.
    ui_core::AnyView band = ui_core::GeometryReader([shown, sweep](ui_core::Size size) {
      // With a phase of 0.5 and content 200 wide, the band is shifted by 100. The outer frame
      // fills the reader and pins the band to the top leading corner, so the shift counts from the
      // content's leading edge.
      return ui_core::Fill(Shimmer::band())
          .frame(size.width * Shimmer::bandWidthFraction, size.height)
          .offset(shown * size.width, 0)
          .animation(sweep, shown)
          .frame(ui_core::FlexibleFrame{.maxWidth = ui_core::infinity, .maxHeight = ui_core::infinity,
                                        .alignment = ui_core::Alignment::topLeading()});
    });
    return content.overlay(band.mask(content).allowsHitTesting(false)).onAppear([phase, motion] {
      if (!Shimmer::startsSweep(true, motion)) return;
      // The reset stays outside the animation. Without it, a view that appears again would already
      // hold the end phase, and the animated set would change nothing.
      phase.set(Shimmer::startPhase);
      ui_core::withAnimation(Shimmer::sweep, [&] { phase.set(Shimmer::endPhase); });
    });
  }
};

}  // namespace

ui_core::AnyView appShimmer(ui_core::AnyView content, bool isActive) {
  // Inactive content goes back unwrapped, without overlay or phase state.
  if (!isActive) return content;
  return ShimmerView{std::move(content)};
}

ui_core::ShapeOutline AppSkeletonShape::outline() const {
  switch (kind) {
    case Kind::roundedRectangle:
      return ui_core::ShapeOutline::roundedRectangle(cornerRadius);
    case Kind::rectangle:
      return ui_core::ShapeOutline::rectangle();
    case Kind::capsule:
      return ui_core::ShapeOutline::capsule();
    case Kind::circle:
      return ui_core::ShapeOutline::circle();
  }
  // Reached only when kind holds a value that is none of the enumerators.
  return ui_core::ShapeOutline::rectangle();
}

ui_core::AnyView AppSkeletonBlock::body(ui_core::ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const Color fill = color ? *color : theme->textSecondary().withOpacity(0.13);
  // A given width wins, even for a circle. Without one, a circle of height 24 is framed 24 by 24,
  // while a capsule of that height leaves its width open.
  const std::optional<double> shownWidth = width ? width : shape.kind == AppSkeletonShape::Kind::circle ? std::optional(height)
                                                                                                         : std::nullopt;
  return appShimmer(ui_core::Shape(shape.outline(), ui_core::Paint(fill)).frame(shownWidth, height), isActive)
      .accessibilityHidden(true);
}

double AppSkeletonText::height() const {
  // The count becomes a double before the subtraction, because an unsigned 0 - 1 would wrap. Four
  // lines at the default sizes take 4 * 10 + 3 * 6 = 58.
  const auto n = double(lineWidths.size());
  return lineHeight * n + lineSpacing * std::max(n - 1, 0.0);
}

double AppSkeletonText::clampedFraction(double fraction) {
  if (std::isnan(fraction)) return 0;  // not a number would pass both comparisons
  return std::clamp(fraction, 0.0, 1.0);
}

ui_core::AnyView AppSkeletonText::body() const {
  // The reader runs its closure at layout, so the closure holds a copy instead of pointing at this
  // object.
  const AppSkeletonText text = *this;
  return ui_core::GeometryReader([text](ui_core::Size offered) {
           // Indices serve as identities, so two lines with the same fraction remain separate
           // items.
           std::vector<std::size_t> indices(text.lineWidths.size());
           for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
           return ui_core::VStack({ui_core::ForEach(
                                      indices, [](std::size_t i) { return i; },
                                      [text, offered](std::size_t i) {
                                        return ui_core::AnyView(AppSkeletonBlock(
                                            clampedFraction(text.lineWidths[i]) * offered.width, text.lineHeight,
                                            AppSkeletonShape::roundedRectangle(3), std::nullopt, text.isActive));
                                      })},
                                  {.alignment = ui_core::HorizontalAlignment::leading, .spacing = text.lineSpacing})
               .frame(ui_core::FlexibleFrame{.maxWidth = ui_core::infinity, .maxHeight = ui_core::infinity,
                                             .alignment = ui_core::Alignment::topLeading()});
         })
      .frame(std::nullopt, height())
      .accessibilityHidden(true);
}

}  // namespace kivo::kivo_ui
