#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::kit_file_system {

// Text lookup in the "Localizable" table of the given bundle. The kit's own messages are English
// and do not go through it.
struct WorkspaceFileKitLocalization {
  WorkspaceFileKitLocalization() = delete;
  static std::string localized(std::string_view key, const std::filesystem::path& bundle,
                               const localization_kit::Locale& locale);
};

}  // namespace kivo::kit_file_system
