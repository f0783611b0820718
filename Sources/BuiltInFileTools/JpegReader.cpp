/*
 * Reads a JPEG's pixel size from its header through a shared library handle, without decoding
 * pixels; no library or a bad header gives nullopt.
 */
#include <cstring>

#include "BuiltInFileTools/ImageFormatReaders.hpp"
#include "Platform/Foundation/JpegLibrary.hpp"

namespace kivo::built_in_file_tools::detail {

std::optional<PixelSize> jpegSize(ByteView data) {
  const platform::foundation::JpegLibrary* const jpeg = sharedLibrary<platform::foundation::JpegLibrary>();
  if (jpeg == nullptr) return std::nullopt;
  jpeg_decompress_struct info;
  // Zeroed so that destroy finds no memory manager to free if create itself fails.
  std::memset(&info, 0, sizeof info);
  platform::foundation::JpegJumpingErrors errors;
  info.err = errors.install(*jpeg);
  // Library errors in the calls below jump back here, so this must be set before create.
  if (setjmp(errors.jump) != 0) {
    jpeg->destroy(&info);
    return std::nullopt;
  }
  jpeg->create(&info, JPEG_LIB_VERSION, sizeof info);
  jpeg->memorySource(&info, reinterpret_cast<const unsigned char*>(data.data()),
                     static_cast<unsigned long>(data.size()));
  const int status = jpeg->readHeader(&info, TRUE);
  const PixelSize size{info.image_width, info.image_height};
  jpeg->destroy(&info);
  if (status != JPEG_HEADER_OK) return std::nullopt;
  return size;
}

}  // namespace kivo::built_in_file_tools::detail
