#pragma once

#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// A single-line text or password field that takes keyboard focus on any click on it, drawn without
// a bezel in the design system's field chrome (8 points of padding, 15-point system font). The
// placeholder is shown as written. Switching between plain and secure replaces the field with one
// of the other kind holding the same text, not focused; the binding is the only holder of the text,
// and a secure field shows and reports it masked. A disabled environment disables the field.
class AppFocusableInputField {
 public:
  enum class FieldType { plain, secure };

  AppFocusableInputField(std::string placeholder, ui_core::Binding<std::string> text, FieldType fieldType);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::string placeholder_;
  ui_core::Binding<std::string> text_;
  FieldType fieldType_;
};

}  // namespace kivo::kivo_ui
