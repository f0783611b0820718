#pragma once

#include <cstddef>

#include "Platform/Foundation/Bytes.hpp"

namespace kivo::platform::foundation {

// `count` bytes from the cryptographically secure generator; throws std::runtime_error when the
// generator cannot deliver (it never hands out weak bytes instead).
Bytes randomBytes(std::size_t count);

// Fills `out` the same way.
void fillRandomBytes(std::span<std::byte> out);

// A uniform number in [0, 1) from the same generator: 53 random bits over 2^53.
double randomUnit();

}  // namespace kivo::platform::foundation
