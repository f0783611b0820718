/*
 * Builds an on/off switch and the settings row that holds it. Neither stores the value: both work
 * on the caller's binding, which the row passes down to its switch along with the title. The tap
 * handler on the switch is the only code here that writes it.
 */
#include "KivoUI/Controls/AppToggleRow.hpp"

#include <utility>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::kivo_ui {

using namespace ui_core;

AnyView AppSwitch::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const bool on = isOn.get();
  // With the height of 18 the knob is 14 points, and its padding of 2 on each side brings it back
  // to 18. It therefore fills the capsule's height, and the alignment only moves it sideways, by
  // 30 - 18 = 12 points.
  const double knob = height - 4;
  // The tap writes the opposite of the value read for this evaluation, so it always leaves the
  // state that was drawn. The inner views are hidden from screen readers, which find one toggle
  // instead of a capsule and a circle.
  return ZStack({Capsule(on ? theme->primary() : theme->textSecondary().withOpacity(0.25)),
                 Circle(whiteColor).shadow(ShadowStyle{blackColor.withOpacity(0.2), 1, 0, 0.5}).frame(knob, knob).padding(2)},
                on ? Alignment::trailing() : Alignment::leading())
      .frame(width, height)
      .contentShape(ShapeOutline::capsule())
      .onTapGesture([binding = isOn, on] { binding.set(!on); })
      .accessibilityElement(AccessibilityChildBehavior::ignore)
      .accessibilityRole(AccessibilityRole::toggle)
      .accessibilityLabel(accessibilityLabel)
      .accessibilityValue(on ? "on" : "off")
      .accessibilitySelected(on);
}

AppToggleRow::AppToggleRow(std::string title, std::optional<std::string> systemImage, std::optional<std::string> description,
                           Binding<bool> isOn)
    : title_(std::move(title)), systemImage_(std::move(systemImage)), description_(std::move(description)), isOn_(std::move(isOn)) {}

AppToggleRow AppToggleRow::localized(std::string titleKey, std::optional<std::string> systemImage,
                                     std::optional<std::string> descriptionKey, Binding<bool> isOn) {
  // The constructor leaves the row unlocalized, so the flag is set afterwards; `body` reads it to
  // decide whether the strings are looked up as keys.
  AppToggleRow row(std::move(titleKey), std::move(systemImage), std::move(descriptionKey), std::move(isOn));
  row.isLocalized_ = true;
  return row;
}

AnyView AppToggleRow::body(ViewContext& context) const {
  const KivoTheme theme = observeTheme(context);
  const auto text = [this](const std::string& s) { return isLocalized_ ? LocalizedText(s) : Text(s); };
  const AnyView labels =
      VStack({text(title_).font(DesignTokens::Typography::subheadline).foregroundColor(theme->textPrimary()),
              description_ ? text(*description_).font(DesignTokens::Typography::caption).foregroundColor(theme->textSecondary())
                           : AnyView()},
             {.alignment = HorizontalAlignment::leading, .spacing = 2});
  return HStack({systemImage_ ? Symbol(*systemImage_).font(Font::system(16, FontWeight::regular)).foregroundColor(theme->primary()).frame(24.0, std::nullopt)
                              : AnyView(),
                 labels, Spacer(), AppSwitch{isOn_, title_}},
                {.spacing = 16})
      .padding(EdgeInsets::symmetric(16, 8))
      .contentShape(ShapeOutline::rectangle());
}

}  // namespace kivo::kivo_ui
