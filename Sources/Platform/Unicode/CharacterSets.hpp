#pragma once

// The platform's alphanumeric set, by scalar value: the letters, marks and numbers of Unicode
// (general categories L*, M* and N*), as the platform's character set of that name holds them.

#include <string>
#include <string_view>

namespace kivo::platform::unicode {

bool isAlphanumeric(char32_t scalar) noexcept;

// The text without the scalars outside the set at either end; what lies between stays. Ill-formed
// UTF-8 is repaired first (see UTF8.hpp), so a stray byte at an end counts as U+FFFD, a symbol.
std::string trimNonAlphanumerics(std::string_view utf8);

}  // namespace kivo::platform::unicode
