#pragma once

// The functions of libpng that reading images calls, typed as the library's header declares them
// (jpeglib.h has its own header, JpegLibrary.hpp, so that the two never meet).

#include <png.h>

#include <cstddef>
#include <optional>

namespace kivo::platform::foundation {

struct PngLibrary {
  decltype(&::png_image_begin_read_from_memory) beginRead;
  decltype(&::png_image_finish_read) finishRead;
  decltype(&::png_image_free) free;

  // "libpng16.so.16", loaded on the first call. Throws SharedLibraryError when it cannot be loaded
  // or lacks one of the functions; a later call tries again.
  static const PngLibrary& shared();
};

// The width and height a PNG's header gives (the signature and the header chunk, its checksum
// included), read without decoding a pixel; none for data whose header does not read or when the
// library cannot be loaded.
struct PngHeaderSize {
  std::size_t width = 0;
  std::size_t height = 0;
};
std::optional<PngHeaderSize> pngHeaderSize(const void* data, std::size_t size);

}  // namespace kivo::platform::foundation
