/*
 * Builds the two lookup tables between bytes and characters once, on the first call of shared(),
 * and encodes through the forward one.
 */
#include "KitLocalLMTokenizer/ByteLevelAlphabet.hpp"

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_local_lm_tokenizer {

const ByteLevelAlphabet& ByteLevelAlphabet::shared() {
  static const ByteLevelAlphabet alphabet;
  return alphabet;
}

ByteLevelAlphabet::ByteLevelAlphabet() {
  reverse_.fill(-1);
  auto printable = [](int byte) {
    return (byte >= '!' && byte <= '~') || (byte >= 0xA1 && byte <= 0xAC) || (byte >= 0xAE && byte <= 0xFF);
  };
  // The 68 bytes that are not printable take U+0100 to U+0143 in byte order, so space (0x20), the
  // 33rd of them, becomes U+0120.
  char32_t next = 256;
  for (int byte = 0; byte < 256; ++byte) {
    char32_t character = printable(byte) ? static_cast<char32_t>(byte) : next++;
    std::string encoded;
    platform::unicode::appendUTF8(encoded, character);  // one or two bytes: below U+0144
    forward_[byte].length = static_cast<std::uint8_t>(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) forward_[byte].bytes[i] = encoded[i];
    reverse_[character] = static_cast<std::int16_t>(byte);
  }
}

void ByteLevelAlphabet::appendEncoded(std::string& out, std::string_view bytes) const {
  std::size_t at = out.size();
  // Room for two bytes each lets both be written unconditionally; a one-byte character's spare is
  // overwritten by the next or trimmed at the end.
  out.resize(at + bytes.size() * 2);
  for (unsigned char byte : bytes) {
    const Encoded& encoded = forward_[byte];
    out[at] = encoded.bytes[0];
    out[at + 1] = encoded.bytes[1];
    at += encoded.length;
  }
  out.resize(at);
}

}  // namespace kivo::kit_local_lm_tokenizer
