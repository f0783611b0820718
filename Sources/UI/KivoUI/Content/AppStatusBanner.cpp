/*
 * Maps a status kind to a colour and a symbol and lays out the banner from them. The body puts a
 * leading mark, a text column and a spacer in a row, then hands the row to the shared surface,
 * whose outline takes the same colour as the symbol.
 */
#include "KivoUI/Content/AppStatusBanner.hpp"

#include "KivoUI/Content/ActivitySpinner.hpp"
#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

// Loading and info break out of the switch and share the info colour. There is no default label,
// so a compiler can warn about a new kind that is not handled.
Color AppStatusBanner::kindColor(Kind kind, const KivoUITheme& theme) {
  switch (kind) {
    case Kind::success: return theme.success();
    case Kind::warning: return theme.warning();
    case Kind::error: return theme.error();
    case Kind::loading:
    case Kind::info: break;
  }
  return theme.info();
}

const char* AppStatusBanner::symbolName(Kind kind) {
  switch (kind) {
    case Kind::loading: return nullptr;
    case Kind::success: return "checkmark.circle.fill";
    case Kind::warning: return "exclamationmark.triangle.fill";
    case Kind::error: return "xmark.octagon.fill";
    case Kind::info: break;
  }
  return "info.circle.fill";
}

AnyView AppStatusBanner::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const Color color = kindColor(kind, *theme.wrappedValue());
  // The kind is tested first because symbolName returns null for loading, and that must not reach
  // Symbol.
  AnyView leading = kind == Kind::loading
                        ? AnyView(ActivitySpinner{}).scaleEffect(0.9)
                        : Symbol(symbolName(kind)).font(Font::system(TextStyle::title3)).foregroundColor(color);
  std::vector<AnyView> column{title.view().font(DesignTokens::Typography::subheadlineMedium).foregroundColor(theme->textPrimary())};
  // An absent message adds no child, so no spacing is left under the title.
  if (message) column.push_back(message->view().font(DesignTokens::Typography::caption).foregroundColor(theme->textSecondary()));
  return appSurface(HStack({std::move(leading), VStack(std::move(column), {.alignment = HorizontalAlignment::leading, .spacing = 4}), Spacer()},
                           {.spacing = 12})
                        .padding(16),
                    AppSurfaceStyle::custom(theme->elevatedSurface().withOpacity(0.86)), 8, color.withOpacity(0.18), 1);
}

}  // namespace kivo::kivo_ui
