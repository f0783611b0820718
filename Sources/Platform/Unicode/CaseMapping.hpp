#pragma once

// Full Unicode case mapping in the root locale, the same on every machine whatever its locale:
// "ß" upper-cases to "SS", "İ" lower-cases to "i" + U+0307, a final sigma lower-cases to "ς".
// ASCII-only text takes a fast path. Ill-formed UTF-8 is repaired first (see UTF8.hpp), so the
// result is always valid UTF-8.

#include <string>
#include <string_view>

namespace kivo::platform::unicode {

std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);

// Only "A" to "Z" lower-cased, every other byte kept as it is, whatever the process's locale: for
// names that are ASCII by definition (schemes, host names, file extensions, media types).
std::string lowercasedASCII(std::string_view text);

// The form in which two texts compare equal when they differ only in letter case and diacritics
// ("Zürich", "ZURICH" and "zurich" fold alike): canonical decomposition, combining marks removed,
// full case folding.
std::string foldingCaseAndDiacritics(std::string_view utf8);

}  // namespace kivo::platform::unicode
