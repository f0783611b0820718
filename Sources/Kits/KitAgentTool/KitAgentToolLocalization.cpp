#include "KitAgentTool/KitAgentToolLocalization.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"

namespace kivo::kit_agent_tool {

std::string KitAgentToolLocalization::string(std::string_view key, const std::filesystem::path& bundle,
                                             const localization_kit::Locale& locale) {
  return localization_kit::KivoLocalization::string(key, bundle, tableName, locale);
}

const std::filesystem::path& KitAgentToolLocalization::bundle() {
  static const std::filesystem::path located = localization_kit::KivoLocalization::bundleBesideExecutable(bundleName);
  return located;
}

}  // namespace kivo::kit_agent_tool
