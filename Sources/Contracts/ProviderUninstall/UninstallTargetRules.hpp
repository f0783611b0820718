#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ProviderUninstall/UninstallBranding.hpp"
#include "ProviderUninstall/UninstallLocations.hpp"
#include "ProviderUninstall/UninstallRecords.hpp"

namespace kivo::provider_uninstall {

// How a scan decides whether a candidate is there.
enum class UninstallPresence { item, preferenceDomain, keychainService };

struct UninstallCandidate {
  UninstallTarget target;      // its size still 0
  std::filesystem::path item;  // the folder or file; empty for a keychain service
  UninstallPresence presence = UninstallPresence::item;
  std::string name;  // the preference domain or keychain service
};

// A scope entry names one folder or file directly inside its location: a non-empty name that is
// neither "." nor ".." and holds no "/" (nor NUL).
bool isUsablePathComponent(std::string_view name) noexcept;

// The candidate targets of the scope within the locations, in the rules' order: application
// support folders of the bundle identifiers, legacy folders, for each cache identifier its cache,
// WebKit, container, saved-state and cookie places, app groups, preference domains, keychain
// services, and last the application bundle when there is one. An entry that is not a usable path
// component (an empty keychain service) gives no candidate.
//
// A bundle identifier's folder is legacy data when it is the branding's legacy identifier, unless
// it is `liveBundleIdentifier`: the folder of the running application's data root is its data.
// A preference domain is its folder under the preferences directory.
std::vector<UninstallCandidate> uninstallCandidates(const UninstallScope& scope, const UninstallLocations& locations,
                                                    const UninstallBranding& branding,
                                                    const std::optional<std::string>& liveBundleIdentifier);

}  // namespace kivo::provider_uninstall
