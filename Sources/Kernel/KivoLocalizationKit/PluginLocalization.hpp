#pragma once

#include <filesystem>
#include <string>

namespace kivo::localization_kit {

// A module's string table: its resource folder ("bundle") and the table's name.
struct PluginLocalization {
  std::filesystem::path bundle;
  std::string table;
};

}  // namespace kivo::localization_kit
