/*
 * Looks up the selector's texts in the resource bundle beside the executable.
 */
#include "PluginModelSelector/ModelSelectorLocalization.hpp"

#include <filesystem>

#include "KivoLocalizationKit/KivoLocalization.hpp"

namespace kivo::plugin_model_selector {

std::string modelSelectorLocalized(std::string_view key) {
  // Resolved once, on the first call; the locale is read again on each call.
  static const std::filesystem::path bundle =
      localization_kit::KivoLocalization::bundleBesideExecutable("KivoChat_PluginModelSelector.bundle");
  return localization_kit::KivoLocalization::string(key, bundle, "Localizable", localization_kit::Locale::current());
}

}  // namespace kivo::plugin_model_selector
