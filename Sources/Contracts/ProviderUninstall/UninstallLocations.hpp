#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProviderUninstall/UninstallBranding.hpp"

namespace kivo::provider_uninstall {

// The folders in which the application's data can lie, each kept standardized ("." and ".."
// resolved lexically, links left alone), and the application bundle when there is one.
//
// On Linux the standard folders are the XDG ones where the platform has a counterpart:
// Application Support is $XDG_DATA_HOME, the caches $XDG_CACHE_HOME, the saved application state
// $XDG_STATE_HOME and the preferences $XDG_CONFIG_HOME (a preference domain is a folder there).
// The group containers, WebKit data, containers and cookies have none; they stay at the
// home folder's "Library" places, where nothing of this program ever lies.
struct UninstallLocations {
  UninstallLocations(std::filesystem::path applicationSupportDirectory, std::filesystem::path groupContainersDirectory,
                     std::filesystem::path cachesDirectory, std::filesystem::path savedApplicationStateDirectory,
                     std::filesystem::path preferencesDirectory, std::filesystem::path webKitDirectory,
                     std::filesystem::path containersDirectory, std::filesystem::path cookiesDirectory,
                     std::optional<std::filesystem::path> applicationBundleURL = std::nullopt);

  static UninstallLocations standard(std::optional<std::filesystem::path> applicationBundleURL = std::nullopt);

  std::filesystem::path applicationSupportDirectory;
  std::filesystem::path groupContainersDirectory;
  std::filesystem::path cachesDirectory;
  std::filesystem::path savedApplicationStateDirectory;
  std::filesystem::path preferencesDirectory;
  std::filesystem::path webKitDirectory;
  std::filesystem::path containersDirectory;
  std::filesystem::path cookiesDirectory;
  std::optional<std::filesystem::path> applicationBundleURL;

  friend bool operator==(const UninstallLocations&, const UninstallLocations&) = default;
};

// The identifier lists that select the data of one build (release or debug) of one branding.
struct UninstallScope {
  UninstallScope(std::vector<std::string> bundleIdentifiers, std::vector<std::string> appGroupIdentifiers,
                 std::vector<std::string> preferenceDomains, std::vector<std::string> cacheBundleIdentifiers,
                 std::vector<std::string> legacyApplicationSupportDirectories,
                 std::vector<std::string> keychainServices);
  // Release: the bundle prefix and the legacy identifier in the three identifier lists, the
  // branding's app groups, legacy folders and keychain services. Debug: "<prefix>.debug" in the
  // identifier lists, the debug app groups and keychain services, no legacy folder.
  UninstallScope(const UninstallBranding& branding, bool isDebug);

  // The product's release and debug scopes.
  static const UninstallScope& standard();
  static const UninstallScope& debug();
  // debug() for exactly "com.vorlane.kivo.debug", standard() otherwise.
  static const UninstallScope& forBundleIdentifier(const std::optional<std::string>& bundleIdentifier);

  std::vector<std::string> bundleIdentifiers;
  std::vector<std::string> appGroupIdentifiers;
  std::vector<std::string> preferenceDomains;
  std::vector<std::string> cacheBundleIdentifiers;
  std::vector<std::string> legacyApplicationSupportDirectories;
  std::vector<std::string> keychainServices;

  friend bool operator==(const UninstallScope&, const UninstallScope&) = default;
};

}  // namespace kivo::provider_uninstall
