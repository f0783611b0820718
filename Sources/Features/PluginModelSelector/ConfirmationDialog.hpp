#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::plugin_model_selector {

// The selector's question before a step that cannot simply be taken back (a download, a reset):
// a title, an optional message and its buttons in a row at the trailing end, shown in a sheet.
// Every button runs its action and then closes the dialog; a cancel button only closes it.
struct ConfirmationDialog {
  struct Action {
    std::string title;
    kivo_ui::AppButton::Style style = kivo_ui::AppButton::Style::primary;
    std::function<void()> run;  // none: a cancel button
  };

  std::string title;
  std::optional<std::string> message;
  std::vector<Action> actions;
  std::function<void()> dismiss;

  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::plugin_model_selector
