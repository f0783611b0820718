#include "KitAgentTool/KitAgentToolLocalization.hpp"

#include <system_error>

#include "KivoLocalizationKit/KivoLocalization.hpp"

namespace kivo::kit_agent_tool {

std::string KitAgentToolLocalization::string(std::string_view key, const std::filesystem::path& bundle,
                                              const localization_kit::Locale& locale) {
  return localization_kit::KivoLocalization::string(key, bundle, tableName, locale);
}

const std::filesystem::path& KitAgentToolLocalization::bundle() {
  static const std::filesystem::path located = [] {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path directory = error ? std::filesystem::path() : executable.parent_path();
    return directory / bundleName;
  }();
  return located;
}

}  // namespace kivo::kit_agent_tool
