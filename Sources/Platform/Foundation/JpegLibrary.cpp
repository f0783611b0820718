#include "Platform/Foundation/JpegLibrary.hpp"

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

}  // namespace kivo::platform::foundation
