#pragma once

// Comparisons of names as people read them in their own language: letter case does not count,
// everything else (accents, width) does, and the order is the user's locale's. Used for sorting and
// searching lists of providers and models. Ill-formed UTF-8 is compared as repaired text. Any thread.

#include <string_view>

namespace kivo::platform::unicode {

// Negative, zero or positive as `a` sorts before, with or after `b` in the user's locale, ignoring
// letter case ("alpha" before "Beta", "Alpha" equal to "alpha").
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
// Whether `query` occurs in `text` when letter case is ignored (full case folding). An empty query
// occurs in every text.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view query);

}  // namespace kivo::platform::unicode
