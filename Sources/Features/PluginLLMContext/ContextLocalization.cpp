#include "PluginLLMContext/ContextLocalization.hpp"

#include <mutex>
#include <unordered_map>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "ProviderTheme/ModuleResourceBundle.hpp"

namespace kivo::plugin_llm_context {

std::string localized(std::string_view key, std::string_view defaultValue,
                      const std::optional<std::filesystem::path>& bundle, const localization_kit::Locale& locale) {
  if (!bundle) return std::string(defaultValue);
  auto text = localization_kit::KivoLocalization::findString(key, locale, *bundle, "Localizable");
  return text ? std::move(*text) : std::string(defaultValue);
}

std::string localized(std::string_view key, std::string_view defaultValue) {
  // Neither the folder nor the table is ever destroyed: a compaction still at work on another thread as
  // the program exits may look a text up after the exit handlers ran.
  static const auto& bundle = *new std::optional<std::filesystem::path>(
      provider_theme::locateModuleResourceBundle(contextBundleName, "com.vorlane.kivo.plugin.llm-context"));
  // Found texts and misses alike, per locale and key: the table does not change while the process runs.
  static std::mutex mutex;
  static auto& results = *new std::unordered_map<std::string, std::optional<std::string>>();
  const auto locale = localization_kit::Locale::current();
  std::string cacheKey = locale.identifier;
  cacheKey.append(1, '\0').append(key);
  {
    std::lock_guard lock(mutex);
    if (const auto found = results.find(cacheKey); found != results.end())
      return found->second ? *found->second : std::string(defaultValue);
  }
  std::optional<std::string> text =
      bundle ? localization_kit::KivoLocalization::findString(key, locale, *bundle, "Localizable") : std::nullopt;
  {
    std::lock_guard lock(mutex);
    results.emplace(std::move(cacheKey), text);
  }
  return text ? std::move(*text) : std::string(defaultValue);
}

}  // namespace kivo::plugin_llm_context
