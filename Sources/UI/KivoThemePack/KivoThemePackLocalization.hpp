#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::kivo_theme_pack {

// The theme pack's texts: table "Localizable" of the resource folder
// "KivoThemePack_KivoThemePack.bundle" beside the executable, keyed by the English text. A missing
// folder is logged once and every text shows its key.
struct KivoThemePackLocalization {
  KivoThemePackLocalization() = delete;

  static std::string string(std::string_view key, const localization_kit::Locale& locale);
  // The same lookup in another bundle; the key itself without one.
  static std::string string(std::string_view key, const std::optional<std::filesystem::path>& bundle,
                            const localization_kit::Locale& locale);
  // The pack's resource folder, found once; none when it is missing.
  static const std::optional<std::filesystem::path>& bundle();
};

}  // namespace kivo::kivo_theme_pack
