/*
 * Draws a plain or secure text input inside the shared field chrome, with the font and insets
 * chosen by size.
 */
#include "KivoUI/AppInputField.hpp"

#include "KivoUI/ControlHover.hpp"
#include "KivoUI/DesignTokens.hpp"
#include "KivoUI/FieldChrome.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppInputField::AppInputField(std::string placeholder, Binding<std::string> text, FieldType fieldType, Size size)
    : placeholder_(std::move(placeholder)), text_(std::move(text)), fieldType_(fieldType), size_(size) {}

AnyView AppInputField::body(ViewContext& context) const {
  // Kept as a named local because theme below is a reference reached through it.
  const auto reading = detail::readControl(context);
  const KivoUITheme& theme = *reading.theme;
  const bool compact = size_ == Size::compact;
  // One conditional group: the two kinds share the binding, so switching keeps the text.
  const AnyView field = If(fieldType_ == FieldType::secure, SecureField(placeholder_, text_), TextField(placeholder_, text_));
  // The placeholder doubles as the accessibility label, so the field still has a name once typed
  // text replaces the placeholder.
  return fieldChrome(field.accessibilityLabel(placeholder_).font(compact ? AppTypography::caption2 : DesignTokens::Typography::subheadline),
                     theme, compact ? EdgeInsets::symmetric(6, 4) : EdgeInsets::symmetric(8, 8));
}

}  // namespace kivo::kivo_ui
