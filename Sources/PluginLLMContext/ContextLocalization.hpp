#pragma once

#include <string>
#include <string_view>

namespace kivo::plugin_llm_context {

// The text of an English key in the module's string table for the current locale; `defaultValue`
// (the Chinese text) when the table has no entry for it.
std::string localized(std::string_view key, std::string_view defaultValue);

}  // namespace kivo::plugin_llm_context
