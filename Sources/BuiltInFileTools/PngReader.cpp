#include "BuiltInFileTools/ImageFormatReaders.hpp"
#include "Platform/Foundation/PngLibrary.hpp"

namespace kivo::built_in_file_tools::detail {

std::optional<PixelSize> pngSize(ByteView data) {
  const platform::foundation::PngLibrary* const png = sharedLibrary<platform::foundation::PngLibrary>();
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
