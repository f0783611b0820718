#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::provider_theme {

// The resource folder `bundleName` beside the running executable, when it is there. A missing
// folder (or an executable whose folder cannot be read) is logged, under `subsystem`, and gives
// none: texts then show their keys, and the process goes on. Callers look a bundle up once and keep
// the answer, so the log line is written once per bundle.
std::optional<std::filesystem::path> locateModuleResourceBundle(std::string_view bundleName,
                                                                const std::string& subsystem);

// The text of `key` in table "Localizable" of `bundle` for the current locale; the key itself
// without a bundle or without a translation.
std::string localizedModuleString(std::string_view key, const std::optional<std::filesystem::path>& bundle);

}  // namespace kivo::provider_theme
