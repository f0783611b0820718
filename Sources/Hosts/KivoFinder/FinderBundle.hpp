#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The two values the extension is built with (CMake cache entries KIVO_FINDER_APP_GROUP and
// KIVO_FINDER_URL_SCHEME, which the configure step refuses empty or unfilled), and where its
// configuration file lies.
namespace kivo::kivo_finder {

// A built-in value as the extension accepts it: present, not empty, without "$(" (the mark of a
// build variable that was never filled in); absent otherwise.
std::optional<std::string> acceptedBundleValue(std::string_view value);

// The folder shared with the desktop application, named after it below the user's configuration
// folder, and the desktop application's URL scheme. Each is checked once per process; a value that
// fails the check is logged once and stays absent, and the extension then offers no menu items.
const std::optional<std::string>& appGroupIdentifier();
const std::optional<std::string>& appURLScheme();

// "<config folder>/<group>/RClickConfig.json", the config folder being $XDG_CONFIG_HOME when it is
// absolute, else ~/.config; absent without a home folder.
std::optional<std::filesystem::path> configFileURL(std::string_view group);

}  // namespace kivo::kivo_finder
