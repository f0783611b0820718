#pragma once

#include <cstdio>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::test {

// A fixed, readable UUID per number: 00000000-0000-4000-8000-<n in 12 digits>.
inline platform::foundation::UUID uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *platform::foundation::UUID::parse(text);
}

}  // namespace kivo::test
