#pragma once

#include <optional>

#include "KivoUI/Content/AppEmptyState.hpp"
#include "KivoUI/Foundation/Color.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

class KivoUITheme;

// A boxed status message: the kind's symbol (a spinner while loading), a title and an optional
// message, padded 16 on a rounded surface of the elevated surface colour at 0.86 whose outline takes
// the kind's colour at 0.18. It spans the width it is offered; width and shadow are the caller's.
struct AppStatusBanner {
  enum class Kind { loading, success, warning, error, info };

  Kind kind = Kind::info;
  ContentText title;
  std::optional<ContentText> message;

  // The kind's colour in `theme` (loading tints only the outline).
  static Color kindColor(Kind kind, const KivoUITheme& theme);
  // The kind's symbol; none for loading, which shows the spinner.
  static const char* symbolName(Kind kind);

  bool operator==(const AppStatusBanner&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
