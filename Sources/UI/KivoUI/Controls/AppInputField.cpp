#include "KivoUI/Controls/AppInputField.hpp"

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/FieldChrome.hpp"
#include "KivoUICore/LocalizedKeys.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppInputField::AppInputField(std::string placeholder, Binding<std::string> text, FieldType fieldType, Size size)
    : placeholder_(std::move(placeholder)), text_(std::move(text)), fieldType_(fieldType), size_(size) {}

AppInputField AppInputField::localized(std::string placeholderKey, Binding<std::string> text, FieldType fieldType,
                                       Size size) {
  AppInputField field(std::move(placeholderKey), std::move(text), fieldType, size);
  field.placeholderIsKey_ = true;
  return field;
}

AnyView AppInputField::body(ViewContext& context) const {
  const auto reading = detail::readControl(context);
  const KivoUITheme& theme = *reading.theme;
  const bool compact = size_ == Size::compact;
  const std::string placeholder = placeholderIsKey_ ? localizedKeyText(placeholder_) : placeholder_;
  // One conditional group: the two kinds share the binding, so switching keeps the text.
  const AnyView field = If(fieldType_ == FieldType::secure, SecureField(placeholder, text_), TextField(placeholder, text_));
  return fieldChrome(field.accessibilityLabel(placeholder).font(compact ? AppTypography::caption2 : DesignTokens::Typography::subheadline),
                     theme, compact ? EdgeInsets::symmetric(6, 4) : EdgeInsets::symmetric(8, 8));
}

}  // namespace kivo::kivo_ui
