#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::kit_file_tree {

// Text lookup of the file-tree kit in the "Localizable" table of the given bundle.
struct FileTreeKitLocalization {
  FileTreeKitLocalization() = delete;
  static std::string string(std::string_view key, const std::filesystem::path& bundle,
                            const localization_kit::Locale& locale);
};

}  // namespace kivo::kit_file_tree
