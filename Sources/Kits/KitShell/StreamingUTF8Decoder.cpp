#include "KitShell/StreamingUTF8Decoder.hpp"

#include <algorithm>
#include <cstdint>

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_shell {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::optional<std::string> StreamingUTF8Decoder::feed(platform::foundation::ByteView chunk) {
  std::lock_guard guard(lock_);
  pending_.append(platform::foundation::asText(chunk));
  return decode(false);
}

std::optional<std::string> StreamingUTF8Decoder::flush() {
  std::lock_guard guard(lock_);
  return decode(true);
}

std::optional<std::string> StreamingUTF8Decoder::decode(bool final) {
  using platform::unicode::replacementCharacter;
  const auto* bytes = reinterpret_cast<const unsigned char*>(pending_.data());
  const std::size_t count = pending_.size();
  std::string text;
  std::size_t index = 0;
  while (index < count) {
    const unsigned char lead = bytes[index];
    if (lead < 0x80) {
      std::size_t end = index + 1;
      while (end < count && bytes[end] < 0x80) ++end;
      text.append(pending_, index, end - index);
      index = end;
      continue;
    }
    std::size_t length;
    char32_t value;
    char32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
      platform::unicode::appendUTF8(text, replacementCharacter);
      ++index;
      continue;
    }
    const std::size_t present = std::min(length, count - index);
    std::size_t next = 1;
    while (next < present && isContinuation(bytes[index + next])) ++next;
    if (next < present) {
      // A byte that does not continue the sequence: the lead alone is broken, the byte is read anew.
      platform::unicode::appendUTF8(text, replacementCharacter);
      ++index;
      continue;
    }
    if (present < length) {
      if (!final) break;  // the rest of the character comes with a later chunk
      platform::unicode::appendUTF8(text, replacementCharacter);
      index = count;
      break;
    }
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (bytes[index + k] & 0x3F);
    if (value >= smallest && value < 0x110000 && (value < 0xD800 || value > 0xDFFF)) {
      platform::unicode::appendUTF8(text, value);
      index += length;
    } else {
      platform::unicode::appendUTF8(text, replacementCharacter);
      ++index;
    }
  }
  pending_.erase(0, index);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace kivo::kit_shell
