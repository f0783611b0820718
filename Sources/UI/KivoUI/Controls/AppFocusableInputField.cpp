#include "KivoUI/Controls/AppFocusableInputField.hpp"

#include <utility>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/FieldChrome.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppFocusableInputField::AppFocusableInputField(std::string placeholder, Binding<std::string> text, FieldType fieldType)
    : placeholder_(std::move(placeholder)), text_(std::move(text)), fieldType_(fieldType) {}

AnyView AppFocusableInputField::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  // Two identities: a switch of kind makes a new field, which starts unfocused with the binding's text.
  const AnyView field = If(fieldType_ == FieldType::secure, SecureField(placeholder_, text_), TextField(placeholder_, text_));
  return fieldChrome(field.font(Font::system(15, FontWeight::regular)).lineLimit(1), *theme.wrappedValue(), EdgeInsets::all(8));
}

}  // namespace kivo::kivo_ui
