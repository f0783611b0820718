#include "Platform/Foundation/JpegLibrary.hpp"

#include <cstring>

#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::platform::foundation {

namespace {

JpegLibrary load() {
  const SharedLibrary library("libjpeg.so.62");
  JpegLibrary jpeg{};
  library.bind(jpeg.standardError, "jpeg_std_error");
  library.bind(jpeg.create, "jpeg_CreateDecompress");
  library.bind(jpeg.memorySource, "jpeg_mem_src");
  library.bind(jpeg.readHeader, "jpeg_read_header");
  library.bind(jpeg.start, "jpeg_start_decompress");
  library.bind(jpeg.readScanlines, "jpeg_read_scanlines");
  library.bind(jpeg.finish, "jpeg_finish_decompress");
  library.bind(jpeg.destroy, "jpeg_destroy_decompress");
  return jpeg;
}

void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegJumpingErrors*>(info->err)->jump, 1); }

void stayQuiet(j_common_ptr) {}

}  // namespace

const JpegLibrary& JpegLibrary::shared() {
  // A failed load leaves the initialisation undone, so a later call tries (and fails) again.
  static const JpegLibrary library = load();
  return library;
}

jpeg_error_mgr* JpegJumpingErrors::install(const JpegLibrary& library) {
  jpeg_error_mgr* errors = library.standardError(&manager);
  manager.error_exit = jumpBack;
  manager.output_message = stayQuiet;
  return errors;
}

std::optional<JpegHeaderSize> jpegHeaderSize(const void* data, std::size_t size) {
  const JpegLibrary* jpeg = nullptr;
  try {
    jpeg = &JpegLibrary::shared();
  } catch (...) {
    return std::nullopt;
  }
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegJumpingErrors errors;
  info.err = errors.install(*jpeg);
  if (setjmp(errors.jump) != 0) {
    jpeg->destroy(&info);
    return std::nullopt;
  }
  jpeg->create(&info, JPEG_LIB_VERSION, sizeof info);
  jpeg->memorySource(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  const int status = jpeg->readHeader(&info, TRUE);
  const JpegHeaderSize found{info.image_width, info.image_height};
  jpeg->destroy(&info);
  if (status != JPEG_HEADER_OK) return std::nullopt;
  return found;
}

}  // namespace kivo::platform::foundation
