/*
 * Builds a search field whose text lives in the caller's binding, while the focus is view state
 * kept by the context. The field writes that focus state and the border reads it back, so both
 * follow one value. The factory and the modifier set flags on a bar, and body acts on them when it
 * builds the view.
 */
#include "KivoUI/Controls/AppSearchBar.hpp"

#include "KivoUI/Foundation/ControlHover.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/FieldChrome.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "KivoUICore/LocalizedKeys.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AppSearchBar::AppSearchBar(Binding<std::string> text, std::string placeholder, std::function<void()> onSubmit)
    : text_(std::move(text)), placeholder_(std::move(placeholder)), onSubmit_(std::move(onSubmit)) {}

AppSearchBar AppSearchBar::localized(Binding<std::string> text, std::string placeholderKey,
                                     std::function<void()> onSubmit) {
  // The key is stored as it is and looked up in body, so the text is resolved each time the view
  // is built.
  AppSearchBar bar(std::move(text), std::move(placeholderKey), std::move(onSubmit));
  bar.placeholderIsKey_ = true;
  return bar;
}

AppSearchBar AppSearchBar::focusedWhenShown() const {
  // Works on a copy, so the bar it is called on keeps its own setting.
  AppSearchBar bar = *this;
  bar.focusedWhenShown_ = true;
  return bar;
}

AnyView AppSearchBar::body(ViewContext& context) const {
  const auto reading = detail::readControl(context);
  const KivoUITheme& theme = *reading.theme;
  // The flag is the starting value of the focus state; from then on the field changes the state
  // through the binding passed to focused().
  const auto focused = context.state(focusedWhenShown_);
  const ShapeOutline outline = ShapeOutline::roundedRectangle(8);
  const Font symbolFont = Font::system(14, FontWeight::regular);

  const std::string placeholder = placeholderIsKey_ ? localizedKeyText(placeholder_) : placeholder_;
  // The placeholder doubles as the accessibility label, so the field keeps a name for screen
  // readers once text has replaced the placeholder.
  AnyView field = TextField(placeholder, text_)
                      .accessibilityLabel(placeholder)
                      .font(DesignTokens::Typography::caption)
                      .foregroundColor(theme.textPrimary())
                      .focused(focused.binding());
  // An empty std::function tests false here, so a bar made without a callback gets no submit
  // handler and never calls an empty function.
  if (onSubmit_) field = field.onSubmit(onSubmit_);
  // With no text an empty view takes the button's place. The button captures a copy of the
  // binding, not the bar, and clears by writing an empty string through it.
  const AnyView clear = text_.get().empty()
                            ? AnyView()
                            : Button(Symbol("xmark.circle.fill").font(symbolFont).foregroundColor(theme.textSecondary()),
                                     [text = text_] { text.set(std::string()); })
                                  .accessibilityLabel(localizedUIString("Clear"));
  return HStack({Symbol("magnifyingglass").font(symbolFont).foregroundColor(theme.textSecondary()), field, clear}, {.spacing = 8})
      .padding(EdgeInsets::symmetric(16, 8))
      .background(ZStack({innerShadow(themedMaterial(theme, DesignTokens::Material::regular, outline), 8),
                          Shape(outline, std::nullopt,
                                focused.get() ? theme.primary().withOpacity(0.3) : whiteColor.withOpacity(0.08), StrokeStyle{})}))
      .clipShape(outline);
}

}  // namespace kivo::kivo_ui
