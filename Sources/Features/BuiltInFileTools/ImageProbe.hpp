#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Foundation/Bytes.hpp"

namespace kivo::built_in_file_tools {

// Tells whether bytes are an image of a format read_image accepts (PNG, JPEG, GIF, WebP, BMP,
// HEIC/HEIF, TIFF), recognised by the data's own signature whatever the file is called, and how
// large it is. Each format's headers are read by its library (libpng, libjpeg, giflib, libwebp,
// libtiff, libheif), loaded at the first image of that format; BMP headers are read here. No pixel
// data is decoded, so a small file claiming a huge size costs nothing. A format whose library
// cannot be loaded counts as unreadable. Safe to call from several threads at once.
struct ImageProbe {
  struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
  };

  // The largest width and the largest height over all of the image's representations (frames,
  // pages, top-level images); none when the bytes are no readable image.
  static std::optional<PixelSize> probe(platform::foundation::ByteView data);
};

}  // namespace kivo::built_in_file_tools
