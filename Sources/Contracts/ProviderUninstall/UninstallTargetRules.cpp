/*
 * Turns a scope's identifiers and the root folders into the full list of things an uninstall might
 * remove. It is pure computation: names that could leave or equal their root are dropped, the rest
 * are joined to the root of their kind, and each candidate records how its presence is to be
 * determined. Presence and size are left to the caller. The product's release scope gives 22
 * candidates and its debug scope 10, plus one when there is an application bundle.
 */
#include "ProviderUninstall/UninstallTargetRules.hpp"

namespace kivo::provider_uninstall {

namespace fs = std::filesystem;

namespace {

// The path is kept both as display text and as a path. The size of 0 is a placeholder, and the
// last field, the name, stays empty for plain items.
UninstallCandidate itemCandidate(std::string id, UninstallTargetKind kind, const fs::path& item,
                                 bool isSensitive = true) {
  return {UninstallTarget{std::move(id), kind, item.string(), 0, isSensitive}, item, UninstallPresence::item, {}};
}

}  // namespace

// An empty name or "." would make the joined path the root folder itself, ".." would climb out of
// it, and a name starting with "/" would replace the root when joined. A null character would cut
// the path short in system calls.
bool isUsablePathComponent(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::vector<UninstallCandidate> uninstallCandidates(const UninstallScope& scope, const UninstallLocations& locations,
                                                    const UninstallBranding& branding,
                                                    const std::optional<std::string>& liveBundleIdentifier) {
  std::vector<UninstallCandidate> candidates;
  for (const std::string& identifier : scope.bundleIdentifiers) {
    if (!isUsablePathComponent(identifier)) continue;
    // The legacy identifier counts as current data when the running application uses it. With no
    // live identifier the comparison is unequal, so it stays legacy.
    const bool legacy = identifier == branding.legacyBundleIdentifier && identifier != liveBundleIdentifier;
    candidates.push_back(itemCandidate("application-support." + identifier,
                                       legacy ? UninstallTargetKind::legacyData : UninstallTargetKind::applicationData,
                                       locations.applicationSupportDirectory / identifier));
  }
  for (const std::string& name : scope.legacyApplicationSupportDirectories) {
    if (!isUsablePathComponent(name)) continue;
    // Shares the id prefix with the loop above, so a name in both lists yields two candidates with
    // the same id; duplicates are not removed here.
    candidates.push_back(itemCandidate("application-support." + name, UninstallTargetKind::legacyData,
                                       locations.applicationSupportDirectory / name));
  }
  // Each identifier yields five candidates, of which the saved state and the cookies carry a
  // suffix, as in "com.vorlane.kivo.savedState".
  for (const std::string& identifier : scope.cacheBundleIdentifiers) {
    if (!isUsablePathComponent(identifier)) continue;
    const auto caches = UninstallTargetKind::caches;
    candidates.push_back(itemCandidate("cache." + identifier, caches, locations.cachesDirectory / identifier));
    candidates.push_back(itemCandidate("webkit." + identifier, caches, locations.webKitDirectory / identifier));
    candidates.push_back(itemCandidate("container." + identifier, caches, locations.containersDirectory / identifier));
    candidates.push_back(itemCandidate("saved-state." + identifier, caches,
                                       locations.savedApplicationStateDirectory / (identifier + ".savedState")));
    candidates.push_back(
        itemCandidate("cookie." + identifier, caches, locations.cookiesDirectory / (identifier + ".binarycookies")));
  }
  for (const std::string& group : scope.appGroupIdentifiers) {
    if (!isUsablePathComponent(group)) continue;
    candidates.push_back(
        itemCandidate("app-group." + group, UninstallTargetKind::appGroup, locations.groupContainersDirectory / group));
  }
  for (const std::string& domain : scope.preferenceDomains) {
    if (!isUsablePathComponent(domain)) continue;
    auto candidate = itemCandidate("preferences." + domain, UninstallTargetKind::preferences,
                                   locations.preferencesDirectory / domain);
    // Replaces the plain item presence, and the name carries the bare domain because a domain is
    // addressed by name and not by path.
    candidate.presence = UninstallPresence::preferenceDomain;
    candidate.name = domain;
    candidates.push_back(std::move(candidate));
  }
  for (const std::string& service : scope.keychainServices) {
    // A service name never becomes part of a path, so only an empty one is skipped and the path
    // field stays empty.
    if (service.empty()) continue;
    candidates.push_back(
        {UninstallTarget{"keychain." + service, UninstallTargetKind::keychain, "Keyring service " + service, 0, true},
         {},
         UninstallPresence::keychainService,
         service});
  }
  // The bundle path is used whole, without a root or a name check, and is the only candidate
  // marked as not sensitive.
  if (locations.applicationBundleURL) {
    candidates.push_back(
        itemCandidate("application", UninstallTargetKind::application, *locations.applicationBundleURL, false));
  }
  return candidates;
}

}  // namespace kivo::provider_uninstall
