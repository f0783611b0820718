/*
 * Stacks an optional title over the section's content inside a faint box and sets an optional
 * footer below that box. Colours are taken from the view context, and the box, title, content and
 * footer are each stretched with detail::fillWidth.
 */
#include "KivoUI/Settings/AppSettingSection.hpp"

#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

// The platform's group box: a rounded, faintly filled container with its own inset.
AnyView groupBox(ViewContext& context, AnyView content) {
  // Fill and border are both derived from the label colour, so the box follows whatever appearance
  // the context supplies.
  const Color primary = detail::primaryLabel(context);
  const auto outline = ShapeOutline::roundedRectangle(6);
  return content.padding(EdgeInsets::all(6)).background(Shape(outline, Paint(primary.withOpacity(0.04)), Paint(primary.withOpacity(0.08))));
}

}  // namespace

AnyView AppSettingSection::body(ViewContext& context) const {
  const Color secondary = detail::secondaryLabel(context);
  std::vector<AnyView> inner;
  if (title) {
    Alignment alignment = Alignment::leading();
    // Only the side the title is aligned to gets an inset of 4; a centred title keeps zero insets,
    // since one on a single side would shift it off centre.
    EdgeInsets padding{};
    if (titleAlignment == AppSettingSectionTitleAlignment::leading) padding.leading = 4;
    if (titleAlignment == AppSettingSectionTitleAlignment::center) alignment = Alignment::center();
    if (titleAlignment == AppSettingSectionTitleAlignment::trailing) {
      alignment = Alignment::trailing();
      padding.trailing = 4;
    }
    inner.push_back(detail::fillWidth(Text(*title).font(Font::system(TextStyle::headline)).foregroundColor(secondary), alignment).padding(padding));
  }
  inner.push_back(detail::fillWidth(content).padding(EdgeInsets{0, 4, 0, 0}));
  AnyView box = detail::fillWidth(groupBox(
      context, detail::fillWidth(VStack(std::move(inner), {.alignment = HorizontalAlignment::leading, .spacing = 12}).padding(EdgeInsets{12, 0, 12, 0}))));
  AnyView footerView;
  if (footer)
    footerView = detail::fillWidth(Text(*footer).font(Font::system(TextStyle::caption)).foregroundColor(secondary).lineLimit(std::nullopt).fixedSize(false, true))
                     .padding(EdgeInsets{0, 4, 0, 4});
  return VStack({box, footerView}, {.alignment = HorizontalAlignment::leading, .spacing = 6});
}

}  // namespace kivo::kivo_ui
