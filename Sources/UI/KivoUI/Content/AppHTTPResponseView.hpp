#pragma once

#include <optional>
#include <string>

#include "KivoUI/Content/AppHTTPResponse.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class KivoUITheme;

// One HTTP response: an optional header with a title and a copy button, the status code in a badge
// of its tone's colour beside its reason phrase, and the body in a scrolling monospaced panel; a
// JSON body opens pretty-printed with a switch to the raw text.
struct AppHTTPResponseView {
  enum class BodyDisplayMode { pretty, raw };

  AppHTTPResponse response;
  std::optional<std::string> title;
  bool showsHeader = true;
  double bodyMinHeight = 120;

  bool operator==(const AppHTTPResponseView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The colour of a status tone's badge.
Color httpStatusToneColor(AppHTTPStatusTone tone, const KivoUITheme& theme);

}  // namespace kivo::kivo_ui
