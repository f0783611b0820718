#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kivo::ui_core {

// Localised text keys ("Search", "%lld items") are looked up in the application's string table,
// which lives outside the view core: a host installs the lookup at start, before it builds views.
// Without one a key reads as itself, as it does when the table has no translation for it.
using LocalizedKeyLookup = std::function<std::string(std::string_view key)>;

// The text shown for `key`: the installed lookup's answer, else the key. Any thread.
std::string localizedKeyText(std::string_view key);

// Replaces the lookup (an empty one removes it) and returns the previous one. Views built later
// show the new texts; views already built keep theirs until their body runs again.
LocalizedKeyLookup installLocalizedKeyLookup(LocalizedKeyLookup lookup);

}  // namespace kivo::ui_core
