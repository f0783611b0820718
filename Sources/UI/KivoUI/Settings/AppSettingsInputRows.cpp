/*
 * Builds themed settings rows that show or edit one value. The toggle, stepper, segmented and
 * read-only rows prepare their control and pass it to settingsInputLine, which adds the symbol and
 * labels; the secure field skips that line and hands its title to the text field. Edits go
 * straight through the caller's binding and the rows keep no copy of the value.
 */
#include "KivoUI/Settings/AppSettingsInputRows.hpp"

#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Settings/AppSettingsScaffold.hpp"
#include "KivoUI/Controls/AppToggleRow.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Glass/GlassTextField.hpp"
#include "KivoUI/Foundation/KivoUITheme.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView settingsInputLine(ViewContext& context, const KivoTheme& theme, const std::optional<std::string>& systemImage, const ContentText& title,
                          const std::optional<ContentText>& description, AnyView control) {
  // Registering the theme's objects here covers the calling rows as well, since they pass in their
  // own context; a row that bypasses this function does not get that.
  for (const auto& object : theme.observedObjects()) context.observe(object);
  const UIThemePtr& t = theme.wrappedValue();
  AnyView icon;
  // Only the width is fixed, so titles line up between rows whose symbols differ in width.
  if (systemImage) icon = Symbol(*systemImage).font(AppTypography::footnoteMedium).foregroundColor(t->primary()).frame(24.0, std::nullopt);
  std::vector<AnyView> labels{title.view().font(AppTypography::subheadline).foregroundColor(t->textPrimary())};
  if (description) labels.push_back(description->view().font(AppTypography::caption).foregroundColor(t->textSecondary()));
  return AnyView(AppSettingsRow{.content = HStack({icon, VStack(std::move(labels), {.alignment = HorizontalAlignment::leading, .spacing = 2}),
                                                   Spacer(), std::move(control)},
                                                  {.spacing = 12})});
}

// The picker row's template calls this for whatever option type it has. The label may be an empty
// view when no option matches, and the minimum width then keeps the menu from shrinking to its
// arrows.
AnyView detail::pickerMenu(AnyView label, std::vector<MenuItem> items) {
  return Menu(HStack({std::move(label), Spacer(4), Symbol("chevron.up.chevron.down").font(AppTypography::caption2)}, {.spacing = 4}),
              std::move(items))
      .frame(FlexibleFrame{.minWidth = 120});
}

AnyView AppSettingsToggleRow::body(ViewContext& context) const {
  return settingsInputLine(context, theme, systemImage, title, description, AnyView(AppSwitch{isOn, title.text}));
}

// Clamps before stepping, so a value from outside the range moves as if it stood on the nearest
// bound: with 0 to 100, 150 goes down to 99 and stays at 100 going up. Comparing with the bound
// before adding or subtracting also rules out overflow when a bound is the integer limit.
std::int64_t AppSettingsStepperRow::stepped(std::int64_t value, std::int64_t lower, std::int64_t upper, bool up) {
  if (lower > upper) std::swap(lower, upper);
  const std::int64_t inside = std::clamp(value, lower, upper);
  if (up) return inside < upper ? inside + 1 : upper;
  return inside > lower ? inside - 1 : lower;
}

AnyView AppSettingsStepperRow::body(ViewContext& context) const {
  const UIThemePtr& t = theme.wrappedValue();
  // The arrows' enabled tests need ordered bounds, which stepped arranges only for itself.
  const std::int64_t low = std::min(lower, upper), high = std::max(lower, upper);
  const std::int64_t current = value.get();
  auto arrow = [&](const char* symbol, bool up, bool enabled) {
    // The click handler holds copies because it runs after this body has returned, and it reads
    // the binding again so that it steps from the value at click time, not from the one displayed
    // when the row was built.
    return Button(Symbol(symbol).font(AppTypography::caption2).foregroundColor(enabled ? t->textSecondary() : t->textTertiary().withOpacity(0.5))
                      .frame(18.0, 12.0),
                  [binding = value, low, high, up] { binding.set(stepped(binding.get(), low, high, up)); })
        .disabled(!enabled)
        .accessibilityLabel(up ? "Increment" : "Decrement");
  };
  // The tests use the unclamped value. With bounds 0 to 100, a value of 150 disables the up arrow
  // and leaves the down arrow enabled, which brings the value back into range.
  AnyView stepper = HStack({Text(std::to_string(current))
                                .font(AppTypography::subheadline)
                                .foregroundColor(t->textPrimary())
                                .frame(FlexibleFrame{.minWidth = 28, .alignment = Alignment::trailing()}),
                            VStack({arrow("chevron.up", true, current < high), arrow("chevron.down", false, current > low)}, {.spacing = 0})},
                           {.spacing = 4})
                        .frame(112.0, std::nullopt);
  return settingsInputLine(context, theme, systemImage, title, description, stepper);
}

AnyView AppSettingsSegmentedPickerRow::body(ViewContext& context) const {
  std::vector<std::string> titles;
  for (const int option : options) titles.push_back(std::to_string(option));
  // The segments are indices into the options; the binding holds the option itself.
  Binding<int> index(
      [selection = selection, options = options] {
        // The first match wins when an option occurs twice. With options 5, 10 and 15, a selection
        // of 10 gives index 1, and 12 gives -1.
        const auto found = std::find(options.begin(), options.end(), selection.get());
        return found == options.end() ? -1 : static_cast<int>(found - options.begin());
      },
      [selection = selection, options = options](int i) {
        // An index outside the options is ignored; without the lower test, -1 would become a huge
        // unsigned subscript.
        if (i >= 0 && i < static_cast<int>(options.size())) selection.set(options[static_cast<std::size_t>(i)]);
      });
  AnyView picker = AnyView(AppSegmentedControl(std::move(titles), index, std::nullopt, std::nullopt)).frame(150.0, std::nullopt);
  return settingsInputLine(context, theme, std::nullopt, title, description, picker);
}

AnyView AppSettingsReadOnlyRow::body(ViewContext& context) const {
  const UIThemePtr& t = theme.wrappedValue();
  // The padding precedes the background, so the capsule encloses it instead of hugging the text.
  AnyView chip = badge.view()
                     .font(AppTypography::caption2)
                     .foregroundColor(t->textSecondary())
                     .padding(EdgeInsets{0, 8, 0, 8})
                     .padding(EdgeInsets{4, 0, 4, 0})
                     .background(Capsule(t->textTertiary().withOpacity(0.15)));
  return settingsInputLine(context, theme, std::nullopt, title, description, chip);
}

AnyView AppSettingsSecureFieldRow::body() const {
  // There is no theme or context here, so this row observes nothing itself.
  return AnyView(AppSettingsRow{.verticalPadding = 12,
                                .content = AnyView(GlassTextField{.title = title,
                                                                  .text = text,
                                                                  .placeholder = placeholder,
                                                                  .isSecure = true,
                                                                  .allowsReveal = allowsReveal,
                                                                  .allowsCopy = allowsCopy})});
}

}  // namespace kivo::kivo_ui
