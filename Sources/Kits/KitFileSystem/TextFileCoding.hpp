#pragma once

// Reading a text file in the encoding it is written in, and writing text back in that encoding.
// Internal to the kit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::kit_file_system::detail {

// How a text file's bytes encode its text. A byte-order mark identifies every encoding but plain
// UTF-8, which is taken when the bytes are valid UTF-8 and no mark is there.
enum class TextEncoding { utf8, utf8WithMark, utf16LittleEndian, utf16BigEndian, utf32LittleEndian, utf32BigEndian };

struct DecodedText {
  std::string text;  // UTF-8, without the byte-order mark
  TextEncoding encoding = TextEncoding::utf8;
};

// The text of the bytes; absent when they are no valid text in the encoding they announce.
std::optional<DecodedText> decodeText(std::string_view bytes);
// The bytes of `text` in `encoding`, with its byte-order mark.
std::string encodeText(std::string_view text, TextEncoding encoding);

// The whole file decoded; absent when it cannot be read or is no valid text.
std::optional<DecodedText> readTextFile(const std::filesystem::path& file);

}  // namespace kivo::kit_file_system::detail
