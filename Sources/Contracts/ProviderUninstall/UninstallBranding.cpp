/*
 * Holds the fixed names, texts and identifiers of two applications and derives a notification name
 * from an application name. Each set is built on the first call and then shared by reference until
 * the program ends. UninstallScope copies the release or the debug lists out of a set, while the
 * texts feed labels, the confirmation phrase and error messages.
 */
#include "ProviderUninstall/UninstallBranding.hpp"

#include "Platform/Unicode/CaseMapping.hpp"

namespace kivo::provider_uninstall {

const UninstallBranding& UninstallBranding::kivo() {
  // The notification name is the same text that willUninstallNotification() returns, so change
  // both together. The two bundle identifiers differ only in the case of one letter, which makes
  // them two separate folders on a case-sensitive file system.
  static const UninstallBranding branding{
      .applicationName = "Kivo",
      .willUninstallNotificationName = "com.vorlane.kivo.uninstall.will-uninstall",
      .confirmationPhrase = "删除 Kivo 数据",
      .applicationDataDisplayName = "Kivo 数据",
      .applicationDisplayName = "Kivo 应用",
      .whitelistDescriptionName = "Kivo",
      .bundleIdentifierPrefix = "com.vorlane.kivo",
      .legacyBundleIdentifier = "com.vorlane.Kivo",
      .appGroupIdentifiers = {"group.com.vorlane.kivo"},
      .debugAppGroupIdentifiers = {"group.com.vorlane.kivo.debug"},
      .legacyApplicationSupportDirectories = {"Kivo", "KivoMinimal"},
      .keychainServices = {"com.vorlane.kivo.apikey", "com.vorlane.kivo.database-manager",
                           "com.vorlane.kivo.appstoreconnect", "com.vorlane.kivo.mail", "com.kit.llm.apikey"},
      .debugKeychainServices = {"com.vorlane.kivo.database-manager.debug", "com.vorlane.kivo.mail.debug"},
  };
  return branding;
}

const UninstallBranding& UninstallBranding::drumel() {
  // Empty lists are valid here: a scope built from them yields no app group or keychain
  // candidates, in release or debug.
  static const UninstallBranding branding{
      .applicationName = "Drumel",
      .willUninstallNotificationName = "com.vorlane.drumel.uninstall.will-uninstall",
      .confirmationPhrase = "删除 Drumel 数据",
      .applicationDataDisplayName = "Drumel 数据",
      .applicationDisplayName = "Drumel 应用",
      .whitelistDescriptionName = "Drumel",
      .bundleIdentifierPrefix = "com.vorlane.drumel",
      .legacyBundleIdentifier = "com.vorlane.Drumel",
      .appGroupIdentifiers = {},
      .debugAppGroupIdentifiers = {},
      .legacyApplicationSupportDirectories = {"Drumel"},
      .keychainServices = {},
      .debugKeychainServices = {},
  };
  return branding;
}

std::string UninstallBranding::willUninstallNotificationNameFor(const std::string& applicationName) {
  // "Drumel" gives "com.vorlane.drumel.uninstall.will-uninstall", the literal in drumel() above.
  return "com.vorlane." + platform::unicode::lowercased(applicationName) + ".uninstall.will-uninstall";
}

}  // namespace kivo::provider_uninstall
