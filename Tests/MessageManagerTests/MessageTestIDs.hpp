#pragma once

#include <string>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::test {

// A fixed, readable UUID per number: 00000000-0000-4000-8000-<n, 12 digits>.
inline platform::foundation::UUID uuid(int n) {
  const auto digits = std::to_string(n);
  return *platform::foundation::UUID::parse("00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits);
}

}  // namespace kivo::test
