/*
 * Looks up English keys in the module's resource bundle, whose path is worked out once on first
 * use, while the current locale is read again on each call.
 */
#include "PluginToolLLMProvider/ToolLLMProviderLocalization.hpp"

#include <filesystem>

#include "KivoLocalizationKit/KivoLocalization.hpp"

namespace kivo::plugin_tool_llm_provider {

std::string toolLLMProviderLocalized(std::string_view key) {
  static const std::filesystem::path bundle =
      localization_kit::KivoLocalization::bundleBesideExecutable("PluginToolLLMProvider_PluginToolLLMProvider.bundle");
  return localization_kit::KivoLocalization::string(key, bundle, "Localizable", localization_kit::Locale::current());
}

}  // namespace kivo::plugin_tool_llm_provider
