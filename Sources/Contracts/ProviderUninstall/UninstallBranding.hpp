#pragma once

#include <string>
#include <vector>

namespace kivo::provider_uninstall {

// One application whose data an uninstall removes: its texts, bundle identifiers, app groups, the
// legacy folders under Application Support named after the product, and the keychain services of
// its credentials.
struct UninstallBranding {
  std::string applicationName;
  std::string willUninstallNotificationName;
  std::string confirmationPhrase;
  std::string applicationDataDisplayName;
  std::string applicationDisplayName;
  std::string whitelistDescriptionName;
  std::string bundleIdentifierPrefix;
  std::string legacyBundleIdentifier;
  std::vector<std::string> appGroupIdentifiers;
  std::vector<std::string> debugAppGroupIdentifiers;
  std::vector<std::string> legacyApplicationSupportDirectories;
  std::vector<std::string> keychainServices;
  std::vector<std::string> debugKeychainServices;

  // The product's own, and the one of the maker's other application.
  static const UninstallBranding& kivo();
  static const UninstallBranding& drumel();

  // "com.vorlane." + the name in lower case + ".uninstall.will-uninstall".
  static std::string willUninstallNotificationNameFor(const std::string& applicationName);

  friend bool operator==(const UninstallBranding&, const UninstallBranding&) = default;
};

}  // namespace kivo::provider_uninstall
