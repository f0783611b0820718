#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::plugin_llm_provider_settings {

// The provider settings module's string table (Chinese keys): the text of a key for the current
// locale, the key itself when there is no translation (also when the resource folder is missing).
std::string providerSettingsLocalized(std::string_view key);
// The same lookup for a key with a default text, which stands in when the table has no entry.
std::string providerSettingsLocalized(std::string_view key, std::string_view defaultValue);
// The localized format with its one "%lld" replaced by the number.
std::string providerSettingsLocalized(std::string_view format, std::int64_t number);

}  // namespace kivo::plugin_llm_provider_settings
