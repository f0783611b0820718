#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Bytes.hpp"

namespace kivo::platform::foundation {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode(ByteView bytes);

// Strict standard base64: the length must be a multiple of four, "=" may only end the text (at most
// two), and every other character must belong to the alphabet: white space and line breaks make the
// decoding fail like any other foreign character. The empty text decodes to no bytes.
std::optional<Bytes> base64Decode(std::string_view text);

// Two lower-case hexadecimal digits per byte, no separator.
std::string hexEncode(ByteView bytes);

}  // namespace kivo::platform::foundation
