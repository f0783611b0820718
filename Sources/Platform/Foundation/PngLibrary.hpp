#pragma once

// The functions of libpng that reading images calls, typed as the library's header declares them
// (jpeglib.h has its own header, JpegLibrary.hpp, so that the two never meet).

#include <png.h>

namespace kivo::platform::foundation {

struct PngLibrary {
  decltype(&::png_image_begin_read_from_memory) beginRead;
  decltype(&::png_image_finish_read) finishRead;
  decltype(&::png_image_free) free;

  // "libpng16.so.16", loaded on the first call. Throws SharedLibraryError when it cannot be loaded
  // or lacks one of the functions; a later call tries again.
  static const PngLibrary& shared();
};

}  // namespace kivo::platform::foundation
