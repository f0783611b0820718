#pragma once

#include <functional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// The search field of lists and settings pages: a magnifier, the text field and, while there is
// text, a clear button, on a translucent rounded background whose border takes the primary colour
// while the field has focus. Return runs onSubmit when there is one.
class AppSearchBar {
 public:
  // A placeholder shown as written.
  AppSearchBar(ui_core::Binding<std::string> text, std::string placeholder, std::function<void()> onSubmit = {});
  // A placeholder given as a key of the application's string table, shown as its text there.
  static AppSearchBar localized(ui_core::Binding<std::string> text, std::string placeholderKey,
                                std::function<void()> onSubmit = {});

  // The same bar, its field taking the keyboard focus when it is first shown (in a popover that
  // opens, say).
  AppSearchBar focusedWhenShown() const;

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  ui_core::Binding<std::string> text_;
  std::string placeholder_;
  std::function<void()> onSubmit_;
  bool placeholderIsKey_ = false;
  bool focusedWhenShown_ = false;
};

}  // namespace kivo::kivo_ui
