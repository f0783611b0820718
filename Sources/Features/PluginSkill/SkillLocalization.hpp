#pragma once

#include <string>
#include <string_view>

namespace kivo::plugin_skill {

// The text of a key of the module's "Localizable" table for the current locale; the key itself
// when the module's bundle or the entry is missing.
std::string localizedSkillString(std::string_view key);

}  // namespace kivo::plugin_skill
