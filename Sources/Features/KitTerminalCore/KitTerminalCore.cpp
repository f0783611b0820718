/*
 * Forwards text lookups to the shared localization code and keeps no state.
 */
#include "KitTerminalCore/KitTerminalCore.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"

namespace kivo::kit_terminal_core {

std::string KitTerminalCoreLocalization::string(std::string_view key, const std::filesystem::path& bundle,
                                                const localization_kit::Locale& locale) {
  // The table name is fixed here; callers choose only key, bundle and locale.
  return localization_kit::KivoLocalization::string(key, bundle, "Localizable", locale);
}

}  // namespace kivo::kit_terminal_core
