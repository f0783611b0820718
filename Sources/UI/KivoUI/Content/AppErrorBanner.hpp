#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// An inline error notice: a warning triangle and the message (a localisation key) in the theme's
// error colour on a faint error-tinted panel, and a retry button at the trailing end when both its
// title and its action are given. It spans the width it is offered and slides in from the top.
struct AppErrorBanner {
  std::string message;
  std::optional<std::string> retryTitle;
  std::function<void()> onRetry;

  bool operator==(const AppErrorBanner& other) const {
    return message == other.message && retryTitle == other.retryTitle && !onRetry && !other.onRetry;
  }
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
