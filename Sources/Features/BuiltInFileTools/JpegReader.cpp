/*
 * Reads a JPEG's size through the platform layer's jpegHeaderSize and widens it to 64 bits; a
 * missing size stays none.
 */
#include "BuiltInFileTools/ImageFormatReaders.hpp"
#include "Platform/Foundation/JpegLibrary.hpp"

namespace kivo::built_in_file_tools::detail {

std::optional<PixelSize> jpegSize(ByteView data) {
  const auto size = platform::foundation::jpegHeaderSize(data.data(), data.size());
  if (!size) return std::nullopt;
  return PixelSize{static_cast<std::int64_t>(size->width), static_cast<std::int64_t>(size->height)};
}

}  // namespace kivo::built_in_file_tools::detail
