#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/PngLibrary.hpp"

using kivo::platform::foundation::PngInput;
using kivo::platform::foundation::pngHeaderSize;

namespace png_input_tests {

using PngBytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const PngBytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

void put32(PngBytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk whose declared length is `length` unless given, with its checksum.
PngBytes chunk(const std::string& type, const PngBytes& data, std::optional<std::uint32_t> length = {}) {
  PngBytes bytes;
  put32(bytes, length.value_or(static_cast<std::uint32_t>(data.size())));
  bytes.insert(bytes.end(), type.begin(), type.end());
  bytes.insert(bytes.end(), data.begin(), data.end());
  put32(bytes, crc32(bytes, 4));
  return bytes;
}

PngBytes png(const std::vector<PngBytes>& chunks) {
  PngBytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const auto& c : chunks) bytes.insert(bytes.end(), c.begin(), c.end());
  return bytes;
}

const PngBytes header = chunk("IHDR", {0, 0, 0, 8, 0, 0, 0, 6, 8, 2, 0, 0, 0});
const PngBytes pixels = chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00});
const PngBytes ending = chunk("IEND", {});

PngBytes given(const PngInput& input) {
  const auto* bytes = static_cast<const std::uint8_t*>(input.data());
  return PngBytes(bytes, bytes + input.size());
}

}  // namespace png_input_tests

using namespace png_input_tests;

TEST(PngInput, LeavesOutWhatWouldMakeTheLibraryAllocateMoreThanTheFileHolds) {
  const PngBytes plain = png({header, pixels, ending});
  const PngBytes profile = chunk("iCCP", {'s', 'R', 'G', 'B', 0, 0, 0x78, 0x9C});
  const PngBytes compressedText = chunk("zTXt", {'k', 0, 0, 0x78, 0x9C});
  const PngBytes text = chunk("tEXt", {'k', 0, 'v'});
  const struct {
    const char* name;
    PngBytes file;
    PngBytes expected;
    bool copied;
    bool readable;
  } cases[] = {
      {"a plain file", plain, plain, false, true},
      {"text stays", png({header, text, pixels, ending}), png({header, text, pixels, ending}), false, true},
      {"compressed chunks before and after the pixels",
       png({header, profile, compressedText, pixels, chunk("iTXt", {'k', 0, 1, 0, 0, 0}), ending}), plain, true, true},
      {"a chunk declaring more than the file holds", png({header, chunk("tEXt", {'k', 0}, 0x60000025), ending}),
       png({header}), false, false},
      {"bytes after the end", [&] {
         PngBytes file = plain;
         file.insert(file.end(), {1, 2, 3});
         return file;
       }(),
       plain, false, true},
      {"not a PNG", PngBytes{'G', 'I', 'F', '8', '9', 'a'}, PngBytes{'G', 'I', 'F', '8', '9', 'a'}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PngInput input(c.file.data(), c.file.size());
    EXPECT_EQ(given(input), c.expected);
    EXPECT_EQ(input.data() != c.file.data(), c.copied);
    const auto size = pngHeaderSize(c.file.data(), c.file.size());
    ASSERT_EQ(size.has_value(), c.readable);
    if (size) {
      EXPECT_EQ(size->width, 8u);
      EXPECT_EQ(size->height, 6u);
    }
  }
}
