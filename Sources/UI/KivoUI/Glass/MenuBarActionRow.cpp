#include "KivoUI/Glass/MenuBarActionRow.hpp"

#include "KivoUI/Glass/GlassSupport.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView MenuBarActionRow::body(ViewContext& context) const {
  const auto hovered = context.state(false);
  const bool over = hovered.get();
  const Color primary = detail::primaryLabel(context);
  const Color tint = over ? primary : color;
  const Font font = Font::system(11, FontWeight::regular);
  AnyView check;
  if (showsCheckmark()) check = Symbol("checkmark").font(Font::system(10, FontWeight::semibold)).foregroundColor(tint);
  AnyView label = HStack({Symbol(icon).font(font).foregroundColor(tint).frame(18.0, std::nullopt),
                          title.view().font(font).foregroundColor(over ? primary : detail::secondaryLabel(context)), Spacer(), check},
                         {.spacing = 10})
                      .padding(EdgeInsets{0, 12, 0, 12})
                      .padding(EdgeInsets{6, 0, 6, 0})
                      .contentShape(ShapeOutline::rectangle());
  const Color fill = over ? detail::platformColor(context, AppTheme::Colors::accent()).withOpacity(0.16) : clearColor;
  return Button(label, action).background(Rectangle(fill)).onHover([hovered](bool value) { hovered.set(value); });
}

}  // namespace kivo::kivo_ui
