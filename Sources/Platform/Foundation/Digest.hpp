#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bytes.hpp"

namespace kivo::platform::foundation {

using SHA256Digest = std::array<std::byte, 32>;

// SHA-256 (FIPS 180-4) of the bytes.
SHA256Digest sha256(ByteView bytes);

// Lower-case hexadecimal SHA-256 of the text's bytes exactly as given (no Unicode normalisation):
// always 64 characters.
std::string sha256Hex(std::string_view text);

}  // namespace kivo::platform::foundation
