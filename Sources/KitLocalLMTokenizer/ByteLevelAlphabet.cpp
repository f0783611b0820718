/*
 * Gives each of the 256 byte values a visible character of its own, so that raw bytes can be
 * handled as text, with a table for the way back.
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
  // Bytes outside the printable ranges take 256, 257 and so on in byte order: byte 0 becomes 256,
  // the space 288.
  char32_t next = 256;
  for (int byte = 0; byte < 256; ++byte) {
    char32_t character = printable(byte) ? static_cast<char32_t>(byte) : next++;
    platform::unicode::appendUTF8(forward_[byte], character);
    reverse_[character] = static_cast<std::int16_t>(byte);
  }
}

void ByteLevelAlphabet::appendEncoded(std::string& out, std::string_view bytes) const {
  for (unsigned char byte : bytes) out.append(forward_[byte]);
}

}  // namespace kivo::kit_local_lm_tokenizer
