#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::kit_agent_tool {

// The module's access to its own string table ("Localizable").
struct KitAgentToolLocalization {
  KitAgentToolLocalization() = delete;

  static constexpr std::string_view bundleName = "KivoKitAgentTool_KitAgentTool.bundle";
  static constexpr std::string_view tableName = "Localizable";

  // The text of `key` in the table "Localizable" of `bundle` for `locale`; the key itself when the
  // table has no translation (or the bundle does not exist).
  static std::string string(std::string_view key, const std::filesystem::path& bundle,
                            const localization_kit::Locale& locale);

  // The module's resource bundle: `bundleName` in the directory of the running executable, located
  // once per process. The path may not exist; lookups then give their keys.
  static const std::filesystem::path& bundle();
};

}  // namespace kivo::kit_agent_tool
