/*
 * Works out where an application's data may lie and which identifiers to look for there.
 * UninstallLocations holds the root folders, and UninstallScope holds the names that
 * uninstallCandidates later joins to them. The standard folders come from the platform's path
 * helpers with fallbacks below the home folder, and the scopes come from a branding plus a release
 * or debug choice. Nothing here checks whether a folder exists.
 */
#include "ProviderUninstall/UninstallLocations.hpp"

#include <cstdlib>

#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::provider_uninstall {

namespace fs = std::filesystem;
using platform::paths::standardPath;

namespace {

// An unset, empty or relative XDG_STATE_HOME falls back to the home folder. A relative value would
// otherwise make the result depend on the working directory.
fs::path stateDirectory(const fs::path& home) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && fs::path(state).is_absolute()) return state;
  return home / ".local" / "state";
}

}  // namespace

// The parameters share the members' names: inside the parentheses each name means the parameter.
// Standardizing happens only here, for example "/a/../b" becomes "/b", so a path assigned to a
// member later is stored as given.
UninstallLocations::UninstallLocations(fs::path applicationSupportDirectory, fs::path groupContainersDirectory,
                                       fs::path cachesDirectory, fs::path savedApplicationStateDirectory,
                                       fs::path preferencesDirectory, fs::path webKitDirectory,
                                       fs::path containersDirectory, fs::path cookiesDirectory,
                                       std::optional<fs::path> applicationBundleURL)
    : applicationSupportDirectory(standardPath(applicationSupportDirectory)),
      groupContainersDirectory(standardPath(groupContainersDirectory)),
      cachesDirectory(standardPath(cachesDirectory)),
      savedApplicationStateDirectory(standardPath(savedApplicationStateDirectory)),
      preferencesDirectory(standardPath(preferencesDirectory)),
      webKitDirectory(standardPath(webKitDirectory)),
      containersDirectory(standardPath(containersDirectory)),
      cookiesDirectory(standardPath(cookiesDirectory)),
      applicationBundleURL(applicationBundleURL ? std::optional<fs::path>(standardPath(*applicationBundleURL))
                                                : std::nullopt) {}

UninstallLocations UninstallLocations::standard(std::optional<fs::path> applicationBundleURL) {
  // Without a home folder the root stands in, so the fallbacks below remain absolute, such as
  // "/.local/state".
  const fs::path home = platform::paths::homeDirectory().value_or("/");
  const fs::path library = home / "Library";
  return UninstallLocations(platform::paths::applicationSupportDirectory().value_or(home / ".local" / "share"),
                            library / "Group Containers", platform::paths::cachesDirectory().value_or(home / ".cache"),
                            stateDirectory(home), platform::paths::preferencesDirectory().value_or(home / ".config"),
                            library / "WebKit", library / "Containers", library / "Cookies",
                            std::move(applicationBundleURL));
}

// Takes the lists as they are, without filtering or removing duplicates; unusable names are
// skipped later in uninstallCandidates.
UninstallScope::UninstallScope(std::vector<std::string> bundleIdentifiers, std::vector<std::string> appGroupIdentifiers,
                               std::vector<std::string> preferenceDomains,
                               std::vector<std::string> cacheBundleIdentifiers,
                               std::vector<std::string> legacyApplicationSupportDirectories,
                               std::vector<std::string> keychainServices)
    : bundleIdentifiers(std::move(bundleIdentifiers)),
      appGroupIdentifiers(std::move(appGroupIdentifiers)),
      preferenceDomains(std::move(preferenceDomains)),
      cacheBundleIdentifiers(std::move(cacheBundleIdentifiers)),
      legacyApplicationSupportDirectories(std::move(legacyApplicationSupportDirectories)),
      keychainServices(std::move(keychainServices)) {}

// The members start out empty and the branches assign them. The debug branch leaves the legacy
// folders empty, so a debug scope never selects the release build's legacy data.
UninstallScope::UninstallScope(const UninstallBranding& branding, bool isDebug) {
  if (isDebug) {
    const std::vector<std::string> identifiers{branding.bundleIdentifierPrefix + ".debug"};
    // One list serves bundles, preferences and caches. For the product in debug it holds just
    // "com.vorlane.kivo.debug".
    bundleIdentifiers = preferenceDomains = cacheBundleIdentifiers = identifiers;
    appGroupIdentifiers = branding.debugAppGroupIdentifiers;
    keychainServices = branding.debugKeychainServices;
  } else {
    // The current identifier comes first and the legacy one second, an order the candidates keep.
    const std::vector<std::string> identifiers{branding.bundleIdentifierPrefix, branding.legacyBundleIdentifier};
    bundleIdentifiers = preferenceDomains = cacheBundleIdentifiers = identifiers;
    appGroupIdentifiers = branding.appGroupIdentifiers;
    legacyApplicationSupportDirectories = branding.legacyApplicationSupportDirectories;
    keychainServices = branding.keychainServices;
  }
}

const UninstallScope& UninstallScope::standard() {
  // Built once on the first call, so the returned reference stays valid for callers that keep it.
  static const UninstallScope scope(UninstallBranding::kivo(), false);
  return scope;
}

const UninstallScope& UninstallScope::debug() {
  static const UninstallScope scope(UninstallBranding::kivo(), true);
  return scope;
}

const UninstallScope& UninstallScope::forBundleIdentifier(const std::optional<std::string>& bundleIdentifier) {
  // An absent identifier compares unequal to the text and therefore selects the release scope. The
  // comparison is exact, so a different case or a longer suffix also gives release.
  return bundleIdentifier == "com.vorlane.kivo.debug" ? debug() : standard();
}

}  // namespace kivo::provider_uninstall
