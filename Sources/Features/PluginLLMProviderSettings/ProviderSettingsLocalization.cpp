/*
 * Looks keys up in one resource bundle beside the executable; the other two overloads build on the
 * one-argument lookup and add a fallback text or a number.
 */
#include "PluginLLMProviderSettings/ProviderSettingsLocalization.hpp"

#include <filesystem>

#include "KivoLocalizationKit/KivoLocalization.hpp"

namespace kivo::plugin_llm_provider_settings {

using localization_kit::KivoLocalization;

std::string providerSettingsLocalized(std::string_view key) {
  static const std::filesystem::path bundle =
      KivoLocalization::bundleBesideExecutable("KivoChat_PluginLLMProviderSettings.bundle");
  return KivoLocalization::string(key, bundle, "Localizable", localization_kit::Locale::current());
}

std::string providerSettingsLocalized(std::string_view key, std::string_view defaultValue) {
  // An entry that is missing comes back as the key itself, so equality with the key selects the
  // default.
  auto text = providerSettingsLocalized(key);
  return text == key ? std::string(defaultValue) : text;
}

std::string providerSettingsLocalized(std::string_view format, std::int64_t number) {
  return KivoLocalization::withCount(providerSettingsLocalized(format), number);
}

}  // namespace kivo::plugin_llm_provider_settings
