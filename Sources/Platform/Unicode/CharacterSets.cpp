/*
 * Decides by general category whether a scalar is alphanumeric, with a shortcut for ASCII, and
 * trims text by that test.
 */
#include "Platform/Unicode/CharacterSets.hpp"

#include <unicode/uchar.h>

#include "Platform/Unicode/ScalarTrim.hpp"

namespace kivo::platform::unicode {

bool isAlphanumeric(char32_t scalar) noexcept {
  if (scalar < 0x80) {
    return (scalar >= U'0' && scalar <= U'9') || (scalar >= U'a' && scalar <= U'z') ||
           (scalar >= U'A' && scalar <= U'Z');
  }
  // The macro turns the category into a single bit, so one AND tests for letters, marks and
  // numbers together.
  return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string trimNonAlphanumerics(std::string_view utf8) {
  const std::string repaired = repairUTF8(utf8);
  return detail::trimScalars(repaired, [](char32_t scalar) { return !isAlphanumeric(scalar); });
}

}  // namespace kivo::platform::unicode
