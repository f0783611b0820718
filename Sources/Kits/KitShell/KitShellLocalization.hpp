#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::kit_shell {

// Text lookup in the "Localizable" table of the given bundle. The kit's own messages are fixed
// English texts and do not go through it.
struct KitShellLocalization {
  KitShellLocalization() = delete;
  static std::string localized(std::string_view key, const std::filesystem::path& bundle,
                               const localization_kit::Locale& locale);
};

}  // namespace kivo::kit_shell
