#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

#include "BuiltInFileTools/ImageFormatReaders.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::built_in_file_tools::detail {
namespace {

struct JpegLibrary {
  platform::foundation::SharedLibrary library{"libjpeg.so.62"};
  decltype(&jpeg_std_error) standardError = nullptr;
  decltype(&jpeg_CreateDecompress) create = nullptr;
  decltype(&jpeg_mem_src) memorySource = nullptr;
  decltype(&jpeg_read_header) readHeader = nullptr;
  decltype(&jpeg_destroy_decompress) destroy = nullptr;

  JpegLibrary() {
    library.bind(standardError, "jpeg_std_error");
    library.bind(create, "jpeg_CreateDecompress");
    library.bind(memorySource, "jpeg_mem_src");
    library.bind(readHeader, "jpeg_read_header");
    library.bind(destroy, "jpeg_destroy_decompress");
  }
};

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the reader. Nothing with a destructor lives between the jump and its target.
struct JumpingErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JumpingErrorManager*>(info->err)->jump, 1); }

void stayQuiet(j_common_ptr) {}

}  // namespace

std::optional<PixelSize> jpegSize(ByteView data) {
  const JpegLibrary* jpeg = loadedLibrary<JpegLibrary>();
  if (jpeg == nullptr) return std::nullopt;
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  JumpingErrorManager errors;
  info.err = jpeg->standardError(&errors.manager);
  errors.manager.error_exit = jumpBack;
  errors.manager.output_message = stayQuiet;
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
