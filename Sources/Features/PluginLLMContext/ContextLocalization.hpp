#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "KivoLocalizationKit/Locale.hpp"

namespace kivo::plugin_llm_context {

// The module's resource folder beside the executable.
inline constexpr std::string_view contextBundleName = "KivoChat_PluginLLMContext.bundle";

// The text of an English key in the module's string table for the current locale; `defaultValue`
// (the Chinese text) when the table has no entry for it. An entry equal to its key is an entry: an
// English table that writes the keys as they are shows English, not the default.
std::string localized(std::string_view key, std::string_view defaultValue);
// The same lookup in table "Localizable" of `bundle` (none: the default), uncached.
std::string localized(std::string_view key, std::string_view defaultValue,
                      const std::optional<std::filesystem::path>& bundle, const localization_kit::Locale& locale);

}  // namespace kivo::plugin_llm_context
