#pragma once

#include <functional>
#include <memory>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/Clipboard.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// The small button beside a message that copies its text and confirms with a checkmark and "Copied"
// for two seconds. The confirmation flag belongs to the caller, so several buttons may share it. It
// confirms only a copy the clipboard took: a refused write leaves the flag as it was.
class CopyMessageButton {
 public:
  static constexpr double feedbackSeconds = 2.0;

  CopyMessageButton(std::string text, ui_core::Binding<bool> showFeedback);
  // The text is asked for at the click.
  CopyMessageButton(std::function<std::string()> contentProvider, ui_core::Binding<bool> showFeedback);

  // Where every copy button writes: the clipboard installed in the view core (a desktop host
  // installs the system's), else the process's pasteboard. Main actor.
  static void setClipboard(std::shared_ptr<ui_core::Clipboard> clipboard);
  static std::shared_ptr<ui_core::Clipboard> clipboard();

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::function<std::string()> contentProvider_;
  ui_core::Binding<bool> showFeedback_;
};

}  // namespace kivo::kivo_ui
