#pragma once

#include <filesystem>
#include <mutex>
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

// A module's table "Localizable": the bundle is located at the first lookup (thread-safe) and kept.
class ModuleStrings {
 public:
  ModuleStrings(std::string bundleName, std::string subsystem)
      : bundleName_(std::move(bundleName)), subsystem_(std::move(subsystem)) {}
  std::string operator()(std::string_view key) const;

 private:
  std::string bundleName_;
  std::string subsystem_;
  mutable std::once_flag located_;
  mutable std::optional<std::filesystem::path> bundle_;
};

}  // namespace kivo::provider_theme
