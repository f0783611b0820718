#include "Platform/Foundation/PngLibrary.hpp"

#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::platform::foundation {

namespace {

PngLibrary load() {
  const SharedLibrary library("libpng16.so.16");
  PngLibrary png{};
  library.bind(png.beginRead, "png_image_begin_read_from_memory");
  library.bind(png.finishRead, "png_image_finish_read");
  library.bind(png.free, "png_image_free");
  return png;
}

}  // namespace

const PngLibrary& PngLibrary::shared() {
  // A failed load leaves the initialisation undone, so a later call tries (and fails) again.
  static const PngLibrary library = load();
  return library;
}

}  // namespace kivo::platform::foundation
