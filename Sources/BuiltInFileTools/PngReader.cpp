#include <png.h>

#include "BuiltInFileTools/ImageFormatReaders.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::built_in_file_tools::detail {
namespace {

struct PngLibrary {
  platform::foundation::SharedLibrary library{"libpng16.so.16"};
  decltype(&png_image_begin_read_from_memory) beginRead = nullptr;
  decltype(&png_image_free) free = nullptr;

  PngLibrary() {
    library.bind(beginRead, "png_image_begin_read_from_memory");
    library.bind(free, "png_image_free");
  }
};

}  // namespace

std::optional<PixelSize> pngSize(ByteView data) {
  const PngLibrary* png = loadedLibrary<PngLibrary>();
  if (png == nullptr) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Reads the signature and the header chunk (checksum included), not the pixels.
  if (png->beginRead(&image, data.data(), data.size()) == 0) {
    png->free(&image);
    return std::nullopt;
  }
  const PixelSize size{image.width, image.height};
  png->free(&image);
  return size;
}

}  // namespace kivo::built_in_file_tools::detail
