#pragma once

// The byte-level alphabet: each of the 256 byte values stands for one printable character (printable
// Latin-1 bytes for themselves, the others for U+0100 onwards), so that any byte string is a text
// of such characters and back.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::kit_local_lm_tokenizer {

class ByteLevelAlphabet {
 public:
  static const ByteLevelAlphabet& shared();

  // The characters of the bytes, appended in UTF-8.
  void appendEncoded(std::string& out, std::string_view bytes) const;
  // The byte a character stands for; nothing for a character outside the alphabet.
  std::optional<std::uint8_t> byteOf(char32_t character) const {
    if (character >= reverse_.size() || reverse_[character] < 0) return std::nullopt;
    return static_cast<std::uint8_t>(reverse_[character]);
  }

 private:
  ByteLevelAlphabet();
  struct Encoded {
    char bytes[2];
    std::uint8_t length;
  };
  std::array<Encoded, 256> forward_{};
  std::array<std::int16_t, 324> reverse_{};
};

}  // namespace kivo::kit_local_lm_tokenizer
