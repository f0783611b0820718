#include "KivoThemePack/KivoThemePackLocalization.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "ProviderTheme/ModuleResourceBundle.hpp"

namespace kivo::kivo_theme_pack {

std::string KivoThemePackLocalization::string(std::string_view key, const localization_kit::Locale& locale) {
  return string(key, bundle(), locale);
}

std::string KivoThemePackLocalization::string(std::string_view key, const std::optional<std::filesystem::path>& bundle,
                                              const localization_kit::Locale& locale) {
  if (!bundle) return std::string(key);
  return localization_kit::KivoLocalization::localizedString(key, locale, *bundle, "Localizable");
}

const std::optional<std::filesystem::path>& KivoThemePackLocalization::bundle() {
  static const auto located =
      provider_theme::locateModuleResourceBundle("KivoThemePack_KivoThemePack.bundle", "com.vorlane.kivo.theme-pack");
  return located;
}

}  // namespace kivo::kivo_theme_pack
