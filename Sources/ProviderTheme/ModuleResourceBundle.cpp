#include "ProviderTheme/ModuleResourceBundle.hpp"

#include <system_error>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoLocalizationKit/Locale.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::provider_theme {

std::optional<std::filesystem::path> locateModuleResourceBundle(std::string_view bundleName,
                                                                const std::string& subsystem) {
  const auto candidate = localization_kit::KivoLocalization::bundleBesideExecutable(bundleName);
  std::error_code error;
  // Only an absolute folder counts: a relative name would be looked up in whatever directory the
  // process was started in, which for the server is the editor's project.
  if (candidate.is_absolute() && std::filesystem::is_directory(candidate, error)) return candidate;
  const platform::log::Logger logger(subsystem, "Localization");
  logger.error("unable to find bundle named ", platform::log::pub(std::string(bundleName)),
               "; its texts show untranslated");
  return std::nullopt;
}

std::string localizedModuleString(std::string_view key, const std::optional<std::filesystem::path>& bundle) {
  if (!bundle) return std::string(key);
  return localization_kit::KivoLocalization::localizedString(key, localization_kit::Locale::current(), *bundle,
                                                             "Localizable");
}

}  // namespace kivo::provider_theme
