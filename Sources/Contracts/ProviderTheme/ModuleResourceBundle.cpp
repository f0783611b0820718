/*
 * Finds a module's resource folder and looks texts up in it, falling back to the key when there is
 * no folder. ModuleStrings ties the two steps together and keeps the result of the first search.
 */
#include "ProviderTheme/ModuleResourceBundle.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoLocalizationKit/Locale.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::provider_theme {

std::optional<std::filesystem::path> locateModuleResourceBundle(std::string_view bundleName,
                                                                const std::string& subsystem) {
  if (auto bundle = localization_kit::KivoLocalization::existingBundleBesideExecutable(bundleName)) return bundle;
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

std::string ModuleStrings::operator()(std::string_view key) const {
  // A search that finds nothing also counts as done, so a folder added later is not noticed by
  // this object. If the search throws, the flag stays unset and the next lookup tries again.
  std::call_once(located_, [this] { bundle_ = locateModuleResourceBundle(bundleName_, subsystem_); });
  return localizedModuleString(key, bundle_);
}

}  // namespace kivo::provider_theme
