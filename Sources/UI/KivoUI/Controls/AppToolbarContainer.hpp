#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Geometry.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// The strip behind a toolbar or panel bar: the content inset by `padding`, exactly `height` high,
// as wide as its parent allows, on the surface look `backgroundStyle` with square corners. It draws
// no divider and no shadow of its own. The content is built anew on every evaluation.
class AppToolbarContainer {
 public:
  AppToolbarContainer(double height, AppSurfaceStyle backgroundStyle, ui_core::EdgeInsets padding,
                      std::function<ui_core::AnyView()> content);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  double height_;
  AppSurfaceStyle backgroundStyle_;
  ui_core::EdgeInsets padding_;
  std::function<ui_core::AnyView()> content_;
};

// The title chip of a bar: an optional symbol, the title on one line (shown as written) and the
// trailing views, in the primary text colour on a small list-row surface.
class AppToolbarTitleLabel {
 public:
  AppToolbarTitleLabel(std::optional<std::string> icon, std::string title,
                       std::function<ui_core::AnyView()> trailing = {});

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::optional<std::string> icon_;
  std::string title_;
  std::function<ui_core::AnyView()> trailing_;
};

}  // namespace kivo::kivo_ui
