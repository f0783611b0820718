#pragma once

// Comparisons of UTF-8 texts as a user reads them, in the process's locale (ICU's default locale,
// taken from the environment): letter case does not count, accents and other marks do.

#include <string_view>

namespace kivo::platform::unicode {

// Negative, zero or positive as `a` sorts before, with or after `b` ignoring letter case.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Whether `text` contains `part` when letter case is ignored; an empty `part` is contained in every
// text.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part);

}  // namespace kivo::platform::unicode
