/*
 * Turns a file's bytes into UTF-8 text and back, so that an edited file can keep its encoding.
 * Decoding picks the encoding from a leading byte-order mark, strips the mark and returns the
 * encoding beside the text; encoding takes that value and puts the mark back. UTF-16 and UTF-32
 * share two helpers that read and write one code unit in either byte order. Malformed input yields
 * no text at all rather than replacement characters, so damaged content is not silently rewritten.
 */
#include "KitFileSystem/TextFileCoding.hpp"

#include <cstdint>
#include <system_error>

#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace kivo::kit_file_system::detail {
namespace {

constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16LittleMark = "\xFF\xFE";
constexpr std::string_view utf16BigMark = "\xFE\xFF";
// The length is explicit because a view built from a bare literal ends at the first zero byte:
// this mark would shrink to the UTF-16 one, and the next to nothing, which every text starts with.
constexpr std::string_view utf32LittleMark{"\xFF\xFE\x00\x00", 4};
constexpr std::string_view utf32BigMark{"\x00\x00\xFE\xFF", 4};

// Folds the bytes in from the most significant one: little-endian 3D D8 gives 0xD83D. The caller
// ensures that `offset + width` stays within the bytes.
std::uint32_t unit(std::string_view bytes, std::size_t offset, std::size_t width, bool big) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // Without the unsigned cast, a byte of 0x80 or more could be sign-extended and overwrite the
    // higher bits.
    const auto byte = static_cast<unsigned char>(bytes[offset + (big ? i : width - 1 - i)]);
    value = (value << 8) | byte;
  }
  return value;
}

void appendUnit(std::string& out, std::uint32_t value, std::size_t width, bool big) {
  for (std::size_t i = 0; i < width; ++i) {
    const std::size_t shift = 8 * (big ? width - 1 - i : i);
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

std::optional<std::string> decodeUTF16(std::string_view bytes, bool big) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t value = unit(bytes, i, 2, big);
    if (value >= 0xDC00 && value <= 0xDFFF) return std::nullopt;
    if (value >= 0xD800 && value <= 0xDBFF) {
      if (i + 4 > bytes.size()) return std::nullopt;
      const std::uint32_t low = unit(bytes, i + 2, 2, big);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
      // Skips the low half; the loop's own step skips the high one.
      i += 2;
    }
    platform::unicode::appendUTF8(text, value);
  }
  return text;
}

std::optional<std::string> decodeUTF32(std::string_view bytes, bool big) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t value = unit(bytes, i, 4, big);
    // Surrogates are only meaningful in UTF-16, so here they make the text invalid, as does a
    // value beyond the Unicode range.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    platform::unicode::appendUTF8(text, value);
  }
  return text;
}

}  // namespace

std::optional<DecodedText> decodeText(std::string_view bytes) {
  struct Marked {
    std::string_view mark;
    TextEncoding encoding;
  };
  // The UTF-32 little-endian mark starts like the UTF-16 one, so it is tried first.
  static const Marked marks[] = {
      {utf32LittleMark, TextEncoding::utf32LittleEndian},
      {utf32BigMark, TextEncoding::utf32BigEndian},
      {utf8Mark, TextEncoding::utf8WithMark},
      {utf16LittleMark, TextEncoding::utf16LittleEndian},
      {utf16BigMark, TextEncoding::utf16BigEndian},
  };
  for (const auto& [mark, encoding] : marks) {
    if (!bytes.starts_with(mark)) continue;
    const std::string_view body = bytes.substr(mark.size());
    std::optional<std::string> text;
    switch (encoding) {
      case TextEncoding::utf8WithMark:
        if (platform::unicode::isValidUTF8(body)) text.emplace(body);
        break;
      case TextEncoding::utf16LittleEndian:
      case TextEncoding::utf16BigEndian:
        text = decodeUTF16(body, encoding == TextEncoding::utf16BigEndian);
        break;
      default:
        text = decodeUTF32(body, encoding == TextEncoding::utf32BigEndian);
        break;
    }
    // A mark settles the encoding: a body that fails under it is not tried as another one.
    if (!text) return std::nullopt;
    return DecodedText{std::move(*text), encoding};
  }
  if (!platform::unicode::isValidUTF8(bytes)) return std::nullopt;
  return DecodedText{std::string(bytes), TextEncoding::utf8};
}

std::string encodeText(std::string_view text, TextEncoding encoding) {
  if (encoding == TextEncoding::utf8) return std::string(text);
  if (encoding == TextEncoding::utf8WithMark) return std::string(utf8Mark) + std::string(text);
  const bool big = encoding == TextEncoding::utf16BigEndian || encoding == TextEncoding::utf32BigEndian;
  const bool wide = encoding == TextEncoding::utf32LittleEndian || encoding == TextEncoding::utf32BigEndian;
  std::string bytes;
  // An upper bound: a UTF-8 byte becomes at most one unit, and a four-byte character becomes two
  // UTF-16 units; the last 4 is for the mark.
  bytes.reserve(text.size() * (wide ? 4 : 2) + 4);
  // The mark is U+FEFF written like any other unit, so the byte order shows in it: FF FE for
  // little-endian UTF-16.
  appendUnit(bytes, wide ? 0x0000FEFF : 0xFEFF, wide ? 4 : 2, big);
  for (std::size_t offset = 0; offset < text.size();) {
    const auto scalar = platform::unicode::decodeUTF8(text, offset);
    offset += scalar.length;
    const std::uint32_t value = scalar.value;
    if (wide) {
      appendUnit(bytes, value, 4, big);
    } else if (value >= 0x10000) {
      // The reverse of the pairing in decodeUTF16: 0x1F600 less 0x10000 is 0xF600, split into 0x3D
      // and 0x200, which gives D83D DE00.
      appendUnit(bytes, 0xD800 + ((value - 0x10000) >> 10), 2, big);
      appendUnit(bytes, 0xDC00 + ((value - 0x10000) & 0x3FF), 2, big);
    } else {
      appendUnit(bytes, value, 2, big);
    }
  }
  return bytes;
}

std::optional<DecodedText> readTextFile(const std::filesystem::path& file) {
  std::error_code error;
  auto bytes = platform::paths::readFile(file, error);
  if (!bytes) return std::nullopt;
  // Plain UTF-8, by far the most common, is taken over without a copy.
  if (!bytes->starts_with(utf8Mark) && !bytes->starts_with(utf16LittleMark) && !bytes->starts_with(utf16BigMark) &&
      !bytes->starts_with(utf32BigMark)) {
    if (!platform::unicode::isValidUTF8(*bytes)) return std::nullopt;
    return DecodedText{std::move(*bytes), TextEncoding::utf8};
  }
  // The UTF-32 little-endian mark gets here too, since its first two bytes are the UTF-16 one.
  return decodeText(*bytes);
}

}  // namespace kivo::kit_file_system::detail
