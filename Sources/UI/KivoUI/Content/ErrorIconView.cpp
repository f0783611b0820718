#include "KivoUI/Content/ErrorIconView.hpp"

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

ui_core::AnyView ErrorIconView::body(ui_core::ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  return ui_core::Symbol("exclamationmark.triangle.fill").font(ui_core::Font::system(size, weight)).foregroundColor(theme->error());
}

}  // namespace kivo::kivo_ui
