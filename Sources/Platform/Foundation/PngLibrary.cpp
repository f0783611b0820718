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

std::optional<PngHeaderSize> pngHeaderSize(const void* data, std::size_t size) {
  const PngLibrary* png = nullptr;
  try {
    png = &PngLibrary::shared();
  } catch (...) {
    return std::nullopt;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png->beginRead(&image, data, size) == 0) {
    png->free(&image);
    return std::nullopt;
  }
  const PngHeaderSize found{image.width, image.height};
  png->free(&image);
  return found;
}

}  // namespace kivo::platform::foundation
