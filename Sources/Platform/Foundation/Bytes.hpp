#pragma once

// Raw bytes across the code base are `Bytes`, a `std::vector<std::byte>`: a type of its own, so that
// bytes are never mistaken for text (a `std::string` holding an image would be written to JSON as a
// string and have its bytes "repaired"). Functions that only read bytes take a `ByteView`; a
// `std::string` or `std::string_view` is passed with `asBytes(text)`, without copying.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform::foundation {

using Bytes = std::vector<std::byte>;
using ByteView = std::span<const std::byte>;

// Views the characters of a text as bytes; no copy, valid as long as the text is.
inline ByteView asBytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

// Views bytes as characters; no copy, valid as long as the bytes are. No UTF-8 check.
inline std::string_view asText(ByteView bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline Bytes toBytes(std::string_view text) {
  const ByteView view = asBytes(text);
  return Bytes(view.begin(), view.end());
}

inline std::string toString(ByteView bytes) { return std::string(asText(bytes)); }

}  // namespace kivo::platform::foundation
