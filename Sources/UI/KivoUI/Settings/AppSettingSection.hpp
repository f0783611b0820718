#pragma once

#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

enum class AppSettingSectionTitleAlignment { leading, center, trailing };

// The rows of one topic in a group box: an optional title (headline, secondary colour) at the top
// inside the box, the rows below it 12 points apart and 4 in from the leading edge, and an optional
// footer that wraps under the box, 6 points below it. Platform colours; texts verbatim.
struct AppSettingSection {
  std::optional<std::string> title;
  std::optional<std::string> footer;
  AppSettingSectionTitleAlignment titleAlignment = AppSettingSectionTitleAlignment::leading;
  ui_core::AnyView content;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
