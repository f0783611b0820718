#include "Platform/Unicode/UTF8.hpp"

#include <cstdint>
#include <cstring>

namespace kivo::platform::unicode {

namespace {

constexpr bool isContinuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

}  // namespace

DecodedScalar decodeUTF8(std::string_view text, std::size_t offset) noexcept {
  if (offset >= text.size()) return {};
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return {lead, 1, true};

  // Well-formed sequences (Unicode, table 3-7): the lead byte fixes the length and the range of the
  // second byte; later bytes are plain continuation bytes.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {replacementCharacter, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (offset + i >= text.size()) return {replacementCharacter, static_cast<std::uint8_t>(i), false};
    const unsigned char byte = at(i);
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (byte < min || byte > max) return {replacementCharacter, static_cast<std::uint8_t>(i), false};
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, static_cast<std::uint8_t>(length), true};
}

void appendUTF8(std::string& out, char32_t scalar) {
  if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) scalar = replacementCharacter;
  if (scalar < 0x80) {
    out += static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    out += static_cast<char>(0xC0 | (scalar >> 6));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    out += static_cast<char>(0xE0 | (scalar >> 12));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (scalar >> 18));
    out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  }
}

bool isValidUTF8(std::string_view text) noexcept {
  constexpr std::uint64_t highBits = 0x8080808080808080ULL;
  for (std::size_t i = 0; i < text.size();) {
    // ASCII runs are passed eight bytes at a time.
    if (i + sizeof(std::uint64_t) <= text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + i, sizeof word);
      if ((word & highBits) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedScalar scalar = decodeUTF8(text, i);
    if (!scalar.valid) return false;
    i += scalar.length;
  }
  return true;
}

std::string repairUTF8(std::string_view text) {
  if (isValidUTF8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const DecodedScalar scalar = decodeUTF8(text, i);
    if (scalar.valid) {
      out.append(text.substr(i, scalar.length));
    } else {
      appendUTF8(out, replacementCharacter);
    }
    i += scalar.length;
  }
  return out;
}

std::size_t utf16Length(std::string_view text) noexcept {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const DecodedScalar scalar = decodeUTF8(text, i);
    units += scalar.value > 0xFFFF ? 2 : 1;
    i += scalar.length;
  }
  return units;
}

std::optional<std::size_t> utf16OffsetForUTF8Offset(std::string_view text, std::size_t byteOffset) noexcept {
  if (byteOffset > text.size()) return std::nullopt;
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < byteOffset) {
    const DecodedScalar scalar = decodeUTF8(text, i);
    units += scalar.value > 0xFFFF ? 2 : 1;
    i += scalar.length;
  }
  if (i != byteOffset) return std::nullopt;
  return units;
}

std::optional<std::size_t> utf8OffsetForUTF16Offset(std::string_view text, std::size_t utf16Offset) noexcept {
  std::size_t units = 0;
  std::size_t i = 0;
  while (units < utf16Offset && i < text.size()) {
    const DecodedScalar scalar = decodeUTF8(text, i);
    units += scalar.value > 0xFFFF ? 2 : 1;
    i += scalar.length;
  }
  if (units != utf16Offset) return std::nullopt;
  return i;
}

std::string truncateUTF8(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // The cut moves back to the start of the sequence that holds byte `maxBytes`. A byte that is no
  // continuation byte starts one; otherwise the lead byte is at most three bytes back.
  if (!isContinuation(static_cast<unsigned char>(text[maxBytes]))) return std::string(text.substr(0, maxBytes));
  std::size_t lead = maxBytes;
  for (int step = 0; step < 3 && lead > 0; ++step) {
    --lead;
    if (!isContinuation(static_cast<unsigned char>(text[lead]))) break;
  }
  if (isContinuation(static_cast<unsigned char>(text[lead]))) {
    return std::string(text.substr(0, maxBytes));  // a stray continuation byte, a sequence of its own
  }
  const DecodedScalar scalar = decodeUTF8(text, lead);
  return std::string(text.substr(0, lead + scalar.length > maxBytes ? lead : maxBytes));
}

}  // namespace kivo::platform::unicode
