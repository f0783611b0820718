/*
 * Builds the gear button whose press goes out as a notification, so the view needs no reference to
 * a kernel or a settings service.
 */
#include "KivoFactory/HostSettingsToolbarButton.hpp"

#include <optional>

#include "KivoUI/Controls/AppIconButton.hpp"
#include "KivoUI/Foundation/KivoUILocalization.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"

namespace kivo::kivo_factory {

ui_core::AnyView makeHostSettingsToolbarButton(const std::string& accessibilityPrefix) {
  // The button shows no text, so the localized label is what a screen reader can announce; a
  // prefix of "main" gives the identifier "main.toolbar.settings".
  return ui_core::AnyView(kivo_ui::AppIconButton("gearshape", std::nullopt, std::nullopt, kivo_ui::AppIconButton::Size::compact,
                                                 false,
                                                 [] {
                                                   // The closure captures nothing and so stays valid
                                                   // however long the view lives.
                                                   platform::notifications::NotificationCenter::defaultCenter().post(
                                                       provider_setting_view::SettingViewNavigation::openSettingsNotification);
                                                 }))
      .accessibilityLabel(kivo_ui::localizedUIString("Settings"))
      .accessibilityIdentifier(accessibilityPrefix + ".toolbar.settings");
}

}  // namespace kivo::kivo_factory
