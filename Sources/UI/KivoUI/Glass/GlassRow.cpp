/*
 * Gives arbitrary content a hover highlight and lays out the heading that goes above a group. The
 * row keeps its hover flag in view state: the pointer handler writes it and the next evaluation of
 * the body picks fill and outline from it. The heading holds no state and depends only on its
 * fields and the observed theme.
 */
#include "KivoUI/Glass/GlassRow.hpp"

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView GlassRow::body(ViewContext& context) const {
  // Held by the context rather than the row, since the row is a plain description and its body is
  // const.
  const auto hovered = context.state(false);
  const bool reduced = motionReduced(context);
  const auto outline = ShapeOutline::roundedRectangle(8);
  const bool over = hovered.get();
  const KivoTheme theme = observeTheme(context);
  // The padding comes before the fill, outline and pointer shape, so all three span the padded
  // area. The rectangular pointer shape lets the row notice the pointer even while its fill is
  // clear, and the handler captures its values by copy because it runs after this body has
  // returned.
  return content.padding(16)
      .background(over ? themedMaterial(*theme.wrappedValue(), DesignTokens::Material::regular, outline).opacity(0.2) : ColorView(clearColor))
      .overlay(over ? outlineOverlay(outline, whiteColor.withOpacity(0.08)) : AnyView())
      .contentShape(ShapeOutline::rectangle())
      .onHover([hovered, reduced](bool value) { KivoMotion::withOptionalAnimation(hoverAnimation(reduced), [&] { hovered.set(value); }); });
}

AnyView GlassSectionHeader::body(ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const UIThemePtr& current = theme.wrappedValue();
  std::vector<AnyView> titles{Text(title).font(DesignTokens::Typography::subheadlineMedium).foregroundColor(current->textPrimary()).lineLimit(std::nullopt)};
  if (subtitle)
    titles.push_back(Text(*subtitle).font(DesignTokens::Typography::caption).foregroundColor(current->textTertiary()).lineLimit(std::nullopt));
  // Stays an empty view when there is no icon; the icon colour is then never consulted.
  AnyView symbol;
  if (icon)
    symbol = Symbol(*icon).font(Font::system(20, FontWeight::regular)).foregroundColor(iconColor.value_or(current->primary())).frame(32.0, std::nullopt);
  return VStack({HStack({symbol, VStack(std::move(titles), {.alignment = HorizontalAlignment::leading, .spacing = 4}), Spacer(0)}, {.spacing = 8})},
                {.alignment = HorizontalAlignment::leading, .spacing = spacing});
}

}  // namespace kivo::kivo_ui
