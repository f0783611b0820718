/*
 * Lays out the strip behind a bar and the title chip that can sit in one. Both compose their
 * content first and pass it to `appSurface`, which supplies the look behind it. The caller's views
 * come from functions that run during `body`, so they are made again each time.
 */
#include "KivoUI/Controls/AppToolbarContainer.hpp"

#include <limits>
#include <utility>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppToolbarContainer::AppToolbarContainer(double height, AppSurfaceStyle backgroundStyle, EdgeInsets padding,
                                         std::function<AnyView()> content)
    : height_(height), backgroundStyle_(backgroundStyle), padding_(padding), content_(std::move(content)) {}

AnyView AppToolbarContainer::body(ViewContext& context) const {
  observeTheme(context);
  // An empty `std::function` throws when called, so a missing content function is replaced by an
  // empty view and the strip keeps its height.
  const AnyView content = content_ ? content_() : AnyView();
  // The exact height comes before the flexible width, so content taller than the strip stays
  // centred on it and draws past its edges instead of growing it.
  return appSurface(content.padding(padding_)
                        .frame(std::nullopt, height_)
                        .frame(FlexibleFrame{.maxWidth = std::numeric_limits<double>::infinity()}),
                    backgroundStyle_, 0, std::nullopt, 1)
      .compositingGroup();
}

AppToolbarTitleLabel::AppToolbarTitleLabel(std::optional<std::string> icon, std::string title,
                                           std::function<AnyView()> trailing)
    : icon_(std::move(icon)), title_(std::move(title)), trailing_(std::move(trailing)) {}

AnyView AppToolbarTitleLabel::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  // The text colour is set on the whole row, outside the symbol, title and trailing views, so it
  // need not be repeated on each. A missing icon or trailing function leaves an empty view in its
  // place.
  return appSurface(HStack({icon_ ? Symbol(*icon_).font(Font::system(12, FontWeight::semibold)) : AnyView(),
                            Text(title_).font(Font::system(13, FontWeight::medium)).lineLimit(1),
                            trailing_ ? trailing_() : AnyView()},
                           {.spacing = 6})
                        .foregroundColor(theme->textPrimary())
                        .padding(EdgeInsets::symmetric(10, 6)),
                    AppSurfaceStyle::of(AppSurfaceStyle::Kind::listRow), 6, std::nullopt, 1);
}

}  // namespace kivo::kivo_ui
