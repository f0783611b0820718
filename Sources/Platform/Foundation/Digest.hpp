#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// 64-bit FNV-1a of the bytes: a cheap, stable fingerprint (not a cryptographic digest).
constexpr std::uint64_t fnv1a64(std::string_view bytes) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace kivo::platform::foundation
