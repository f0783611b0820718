#pragma once

#include <optional>

#include "KivoUI/Foundation/AppSurface.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::kivo_ui {

// The content area of a settings page: the content inset 24 points (the bottom only when it
// scrolls), at most `maxContentWidth` wide margins included, pinned to the top-leading corner of
// all the room offered, in a vertical scroll view with indicators when `scrollsContent`, and the
// whole area painted with the surface style as a plain rectangle.
//   AppSettingsContentScaffold{.maxContentWidth = 720, .content = VStack({...})}
struct AppSettingsContentScaffold {
  static constexpr double margin = 24;

  bool scrollsContent = true;
  std::optional<double> maxContentWidth;
  AppSurfaceStyle surfaceStyle = AppSurfaceStyle::of(AppSurfaceStyle::Kind::panel);
  ui_core::AnyView content;

  bool operator==(const AppSettingsContentScaffold&) const = default;
  ui_core::AnyView body() const;
};

}  // namespace kivo::kivo_ui
