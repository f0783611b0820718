#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::kit_terminal_core {

struct KitTerminalCore {
  KitTerminalCore() = delete;
  static constexpr const char* version = "1.0.0";
};

// Text lookup in the "Localizable" table of the given bundle, through the shared lookup.
struct KitTerminalCoreLocalization {
  KitTerminalCoreLocalization() = delete;
  static std::string string(std::string_view key, const std::filesystem::path& bundle,
                            const localization_kit::Locale& locale);
};

}  // namespace kivo::kit_terminal_core
