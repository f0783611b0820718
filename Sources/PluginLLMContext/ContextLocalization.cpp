#include "PluginLLMContext/ContextLocalization.hpp"

#include "KivoLocalizationKit/KivoLocalization.hpp"

namespace kivo::plugin_llm_context {

std::string localized(std::string_view key, std::string_view defaultValue) {
  static const auto bundle =
      localization_kit::KivoLocalization::bundleBesideExecutable("KivoPluginLLMContext_PluginLLMContext.bundle");
  auto text =
      localization_kit::KivoLocalization::string(key, bundle, "Localizable", localization_kit::Locale::current());
  return text == key ? std::string(defaultValue) : text;
}

}  // namespace kivo::plugin_llm_context
