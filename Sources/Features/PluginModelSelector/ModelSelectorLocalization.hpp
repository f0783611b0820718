#pragma once

#include <string>
#include <string_view>

namespace kivo::plugin_model_selector {

// The model selector's string table: the text of an English key for the current locale, the key
// itself when there is no translation (also when the resource folder is missing).
std::string modelSelectorLocalized(std::string_view key);

}  // namespace kivo::plugin_model_selector
