/*
 * Lays out a title, an optional message and a row of buttons made from the action list, in the
 * list's order. Every button runs its own action and then closes the dialog.
 */
#include "PluginModelSelector/ConfirmationDialog.hpp"

#include <utility>

#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/DesignTokens.hpp"
#include "KivoUI/Settings/SettingsPageParts.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"

namespace kivo::plugin_model_selector {

using namespace ui_core;

AnyView ConfirmationDialog::body(ViewContext& context) const {
  const auto theme = kivo_ui::observeTheme(context);
  // The leading spacer takes up the free width and pushes the buttons to the trailing edge.
  std::vector<AnyView> buttons{Spacer()};
  for (const auto& action : actions) {
    buttons.push_back(
        AnyView(kivo_ui::smallButton(action.title, std::nullopt, action.style, [run = action.run, dismiss = dismiss] {
          // The action runs before the dialog is dismissed. Either function may be empty, so a
          // button without an action just closes the dialog.
          if (run) run();
          if (dismiss) dismiss();
        })));
  }
  std::vector<AnyView> rows{
      Text(title).font(kivo_ui::AppTypography::subheadlineSemibold).foregroundColor(theme->textPrimary())};
  // Without a message the row is left out altogether, so no empty gap remains between title and
  // buttons.
  if (message)
    rows.push_back(Text(*message).font(kivo_ui::AppTypography::caption).foregroundColor(theme->textSecondary()));
  rows.push_back(HStack(std::move(buttons), {.spacing = 8}));
  return VStack(std::move(rows), {.alignment = HorizontalAlignment::leading, .spacing = 12})
      .padding(20)
      .frame(340.0, std::nullopt)
      .background(ColorView(theme->background()))
      .accessibilityElement(AccessibilityChildBehavior::contain)
      .accessibilityRole(AccessibilityRole::dialog)
      .accessibilityLabel(title);
}

}  // namespace kivo::plugin_model_selector
