/*
 * Builds a titled text field that can hide its text and offer reveal and copy buttons beside it.
 * Three flags in view state drive it: focus, revealed and just copied. The body reads them,
 * assembles the row from two local builders that share one plate and ring, and the handlers write
 * them back. The text itself belongs to the caller's binding, which the copy button reads at the
 * moment of the click.
 */
#include "KivoUI/Glass/GlassTextField.hpp"

#include <chrono>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Foundation/FieldChrome.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

namespace {

const ShapeOutline fieldOutline = ShapeOutline::roundedRectangle(8);

// The plate and ring every part of the field shares, following its focus at once.
AnyView fieldChrome(AnyView content, const KivoUITheme& theme, bool focused) {
  // Focus shows twice: the plate goes from 0.1 to 0.2 and the ring from a faint white line to 2
  // points of the theme's primary. The buttons are given the field's focus too, so the whole row
  // lights up together.
  AnyView plate = innerShadow(themedMaterial(theme, DesignTokens::Material::regular, fieldOutline).opacity(focused ? 0.2 : 0.1), 8);
  AnyView ring = focused ? Shape(fieldOutline, std::nullopt, Paint(theme.primary()), StrokeStyle{2})
                         : Shape(fieldOutline, std::nullopt, Paint(whiteColor.withOpacity(0.08)), StrokeStyle{1});
  // The ring lies over the content, so it must not take the pointer, or clicks meant for the field
  // or button would land on it.
  return content.background(plate).overlay(ring.allowsHitTesting(false)).clipShape(fieldOutline);
}

}  // namespace

AnyView GlassTextField::body(ViewContext& context) const {
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const UIThemePtr& t = theme.wrappedValue();
  const auto focused = context.state(false);
  const auto revealed = context.state(false);
  const auto didCopy = context.state(false);
  const bool isFocused = focused.get();
  // The core shows a prompt as given; a key prompt shows the key until fields look their prompts up.
  const std::string& prompt = placeholder.text;

  // Both builders capture by reference, which is sound only because they are called before this
  // body returns; the handlers that outlive it capture copies.
  auto input = [&](bool secure) {
    AnyView field = secure ? SecureField(prompt, text) : TextField(prompt, text);
    return fieldChrome(field.font(DesignTokens::Typography::subheadline)
                           .foregroundColor(t->textPrimary())
                           .focused(focused.binding())
                           .padding(8)
                           .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()}),
                       *t, isFocused);
  };
  auto iconButton = [&](const char* symbol, bool enabled, std::string help, std::function<void()> action) {
    AnyView label = Symbol(symbol)
                        .font(DesignTokens::Typography::subheadline)
                        .foregroundColor(enabled ? t->textSecondary() : t->textTertiary().withOpacity(0.5))
                        .frame(32.0, 32.0);
    // Screen readers name the button by what its help says, not by its symbol.
    return Button(fieldChrome(label, *t, isFocused), std::move(action)).disabled(!enabled).help(help).accessibilityLabel(help);
  };

  // Reveal and copy exist only for a secure field. One that is not secure gets the bare input even
  // when both are allowed, and so does a secure one that allows neither.
  AnyView row;
  if (!isSecure) {
    row = input(false);
  } else if (!allowsReveal && !allowsCopy) {
    row = input(true);
  } else {
    const bool shown = revealed.get();
    // The text is open only when reveal is allowed and switched on. If reveal is withdrawn while
    // the flag is still true, the field is hidden again: not (false and true) gives a secure
    // input.
    std::vector<AnyView> parts{input(!(allowsReveal && shown))};
    if (allowsReveal)
      parts.push_back(iconButton(shown ? "eye.slash" : "eye", true, shown ? "隐藏 API Key" : "显示 API Key", [revealed] { revealed.set(!revealed.get()); }));
    if (allowsCopy) {
      const bool copied = didCopy.get();
      // Disabled while the text is empty, so there is nothing to copy. Symbol and help change
      // together, so the confirmation is also in the name given to screen readers.
      parts.push_back(iconButton(copied ? "checkmark" : "doc.on.doc", !text.get().empty(), localizedUIString(copied ? "Copied" : "Copy API Key"),
                                 [text = text, didCopy] {
                                   // Read here rather than when the button was built, so the copy
                                   // holds the text as it is at the click.
                                   const std::string value = text.get();
                                   // Confirm only a copy the clipboard took.
                                   if (value.empty() || !CopyMessageButton::clipboard()->writeText(value)) return;
                                   // A second copy does not extend the first one's timer: with
                                   // copies at 0 and 1 s, the mark goes at 1.5 s, half a second
                                   // after the second copy.
                                   didCopy.set(true);
                                   // Never cancelled: each copy ends the confirmation 1.5 s after itself.
                                   platform::async::MainActor::executor()->postAfter(
                                       std::chrono::duration_cast<platform::async::Duration>(std::chrono::duration<double>(copyFeedbackSeconds)),
                                       [didCopy] { didCopy.set(false); });
                                 }));
    }
    row = HStack(std::move(parts), {.spacing = 4});
  }
  return VStack({title.view().font(DesignTokens::Typography::caption).foregroundColor(t->textTertiary()), row},
                {.alignment = HorizontalAlignment::leading, .spacing = 4})
      .onChange(isSecure, [isSecure = isSecure, revealed] {
        // Dropping security also drops the reveal, so a field made secure again later starts out
        // hidden.
        if (!isSecure) revealed.set(false);
      });
}

}  // namespace kivo::kivo_ui
