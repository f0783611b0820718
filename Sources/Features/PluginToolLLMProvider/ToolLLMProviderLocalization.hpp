#pragma once

#include <string>
#include <string_view>

namespace kivo::plugin_tool_llm_provider {

// The provider tool module's string table: the text of an English key for the current locale, the
// key itself when there is no translation (also when the resource folder is missing).
std::string toolLLMProviderLocalized(std::string_view key);

}  // namespace kivo::plugin_tool_llm_provider
