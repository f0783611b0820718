#pragma once

#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Binding.hpp"
#include "KivoUICore/ViewContext.hpp"

namespace kivo::kivo_ui {

// The standard single-line text or password field in the design system's field chrome: faint fill,
// inner shadow and a thin border. The binding is the only holder of the text; a secure field shows
// and reports it masked. The placeholder is the prompt and the accessibility label.
class AppInputField {
 public:
  enum class FieldType { plain, secure };
  enum class Size { regular, compact };

  // A placeholder shown as written.
  AppInputField(std::string placeholder, ui_core::Binding<std::string> text, FieldType fieldType, Size size);
  // A placeholder given as a key of the application's string table, shown as its text there.
  static AppInputField localized(std::string placeholderKey, ui_core::Binding<std::string> text, FieldType fieldType,
                                 Size size);

  ui_core::AnyView body(ui_core::ViewContext& context) const;

 private:
  std::string placeholder_;
  ui_core::Binding<std::string> text_;
  FieldType fieldType_;
  Size size_;
  bool placeholderIsKey_ = false;
};

}  // namespace kivo::kivo_ui
