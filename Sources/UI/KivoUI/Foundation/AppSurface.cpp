#include "KivoUI/Foundation/AppSurface.hpp"

#include <utility>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/KivoTheme.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using Kind = AppSurfaceStyle::Kind;

std::optional<ui_core::BlurMaterial> AppSurfaceStyle::material() const {
  switch (kind) {
    case Kind::glass:
      return DesignTokens::Material::regular;
    case Kind::glassThick:
      return DesignTokens::Material::thick;
    case Kind::glassUltraThick:
      return DesignTokens::Material::ultraThick;
    default:
      return std::nullopt;
  }
}

std::optional<Color> AppSurfaceStyle::fill(const KivoUITheme& theme) const {
  switch (kind) {
    case Kind::custom:
      return color;
    case Kind::glass:
    case Kind::glassThick:
    case Kind::glassUltraThick:
      return std::nullopt;
    case Kind::panel:
      return theme.surfaceColor();
    case Kind::popover:
      return theme.elevatedSurfaceStrong();
    case Kind::toolbar:
      return theme.textSecondaryFill6();
    case Kind::listRow:
      return theme.textSecondaryFill5();
    case Kind::listRowHover:
      return theme.textSecondaryFill8();
    case Kind::listRowSelected:
      return theme.primaryFill12();
    case Kind::subtle:
      return theme.textSecondary().withOpacity(0.06);
  }
  return std::nullopt;
}

namespace {

struct AppSurfaceView {
  KivoTheme theme;
  AppSurfaceStyle style;
  double cornerRadius = 0;
  std::optional<Color> borderColor;
  double lineWidth = 1;
  ui_core::AnyView content;

  bool operator==(const AppSurfaceView& other) const {
    return style == other.style && cornerRadius == other.cornerRadius && borderColor == other.borderColor &&
           lineWidth == other.lineWidth && content == other.content;
  }

  ui_core::AnyView body(ui_core::ViewContext& context) const {
    for (const auto& object : theme.observedObjects()) context.observe(object);
    const auto outline = ui_core::ShapeOutline::roundedRectangle(cornerRadius);
    ui_core::AnyView fill = style.material() ? themedMaterial(*theme.wrappedValue(), *style.material(), outline)
                                             : ui_core::Shape(outline, ui_core::Paint(*style.fill(*theme.wrappedValue())));
    ui_core::AnyView view = content.background(std::move(fill));
    if (borderColor)
      view = view.overlay(ui_core::Shape(outline, std::nullopt, ui_core::Paint(*borderColor), ui_core::StrokeStyle{lineWidth}));
    return view;
  }
};

}  // namespace

ui_core::AnyView appSurface(ui_core::AnyView content, AppSurfaceStyle style, double cornerRadius,
                            std::optional<Color> borderColor, double lineWidth) {
  return AppSurfaceView{KivoTheme(), style, cornerRadius, borderColor, lineWidth, std::move(content)};
}

ui_core::AnyView appSurfaceClip(ui_core::AnyView content, double cornerRadius) {
  return content.clipShape(ui_core::ShapeOutline::roundedRectangle(cornerRadius));
}

}  // namespace kivo::kivo_ui
