/*
 * Recognises an image format by its leading bytes and hands the data to that format's reader; BMP
 * headers are parsed right here. probe compares signatures through startsWith and returns the
 * chosen reader's answer as it is, so data whose signature fits but whose headers are bad yields
 * none without a second format being tried. bmpSize checks the length before it reads fields
 * through littleEndian.
 */
#include "BuiltInFileTools/ImageProbe.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "BuiltInFileTools/ImageFormatReaders.hpp"

namespace kivo::built_in_file_tools {

namespace {

// The length is compared first, so data shorter than the signature answers false and is not read
// past its end.
bool startsWith(platform::foundation::ByteView data, std::string_view signature, std::size_t at = 0) {
  return data.size() >= at + signature.size() && std::memcmp(data.data() + at, signature.data(), signature.size()) == 0;
}

}  // namespace

namespace detail {
namespace {

// The bytes 36 00 00 00 give 0x36, that is 54. The caller must have checked that the bytes exist,
// and at most 4 fit the result.
std::uint32_t littleEndian(ByteView data, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= std::to_integer<std::uint32_t>(data[at + i]) << (8 * i);
  return value;
}

}  // namespace

// The file header and the bitmap header of the core (12 bytes) or Windows (40 bytes and up) forms.
std::optional<PixelSize> bmpSize(ByteView data) {
  constexpr std::size_t fileHeader = 14;
  if (data.size() < fileHeader + 12) return std::nullopt;
  const std::uint32_t pixelOffset = littleEndian(data, 10, 4);
  const std::uint32_t headerSize = littleEndian(data, 14, 4);
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  // The core form has 16-bit sizes and no compression field, so compression stays 0.
  if (headerSize == 12) {
    width = littleEndian(data, 18, 2);
    height = littleEndian(data, 20, 2);
    planes = littleEndian(data, 22, 2);
    bitsPerPixel = littleEndian(data, 24, 2);
  } else if (headerSize >= 40 && data.size() >= fileHeader + 40) {
    // The sign is restored before widening: a stored height of 0xFFFFFF9C is -100 and is answered
    // as 100. In 64 bits even the lowest 32-bit value can be negated.
    width = static_cast<std::int32_t>(littleEndian(data, 18, 4));
    height = static_cast<std::int32_t>(littleEndian(data, 22, 4));  // negative: rows top down
    planes = littleEndian(data, 26, 2);
    bitsPerPixel = littleEndian(data, 28, 2);
    compression = littleEndian(data, 30, 4);
  } else {
    return std::nullopt;
  }
  const bool knownDepth = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 ||
                          bitsPerPixel == 24 || bitsPerPixel == 32;
  // Uncompressed, run-length or bit fields; JPEG and PNG inside a BMP are not read.
  const bool knownCompression = compression <= 3 || compression == 6;
  if (planes != 1 || !knownDepth || !knownCompression || width <= 0 || height == 0) return std::nullopt;
  // Pixels may not overlap the headers: with a 40-byte header they start at 54 at the earliest.
  // They must also start inside the data.
  if (pixelOffset < fileHeader + headerSize || pixelOffset >= data.size()) return std::nullopt;
  return PixelSize{width, height < 0 ? -height : height};
}

}  // namespace detail

std::optional<ImageProbe::PixelSize> ImageProbe::probe(platform::foundation::ByteView data) {
  using namespace std::string_view_literals;
  if (startsWith(data, "\x89PNG\r\n\x1A\n"sv)) return detail::pngSize(data);
  if (startsWith(data, "\xFF\xD8\xFF"sv)) return detail::jpegSize(data);
  if (startsWith(data, "GIF87a"sv) || startsWith(data, "GIF89a"sv)) return detail::gifSize(data);
  // Bytes 4 to 7 hold the RIFF size, which varies, so they are not compared.
  if (startsWith(data, "RIFF"sv) && startsWith(data, "WEBP"sv, 8)) return detail::webpSize(data);
  if (startsWith(data, "BM"sv)) return detail::bmpSize(data);
  // The sv suffix keeps the zero bytes in the signatures; a plain C string would end at the first
  // one.
  if (startsWith(data, "II*\0"sv) || startsWith(data, "MM\0*"sv) || startsWith(data, "II+\0"sv) ||
      startsWith(data, "MM\0+"sv)) {
    return detail::tiffSize(data);
  }
  // The box's size comes before its type, hence offset 4. Other media also begin with this box;
  // libheif decides whether it can read them.
  if (startsWith(data, "ftyp"sv, 4)) return detail::heifSize(data);
  return std::nullopt;
}

}  // namespace kivo::built_in_file_tools
