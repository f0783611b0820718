/*
 * Decodes a JPEG held in memory into packed 8-bit RGB rows with a libjpeg that is opened at run
 * time. The function table is bound once and shared by every call. A decode sets up error handling
 * first, then reads the header, checks the size and reads the rows one by one; a fatal libjpeg
 * error jumps back into the decoder, which frees the library's state and returns no image. A
 * library that cannot be loaded is reported by an exception instead.
 */
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

#include <memory>

#include "KitLocalLM/ImagePreprocessing.hpp"
#include "KitLocalLM/RuntimeFailure.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::kit_local_lm::detail {
namespace {

struct JpegLibrary {
  platform::foundation::SharedLibrary library{"libjpeg.so.62"};
  decltype(&jpeg_std_error) standardError = nullptr;
  decltype(&jpeg_CreateDecompress) create = nullptr;
  decltype(&jpeg_mem_src) memorySource = nullptr;
  decltype(&jpeg_read_header) readHeader = nullptr;
  decltype(&jpeg_start_decompress) start = nullptr;
  decltype(&jpeg_read_scanlines) readScanlines = nullptr;
  decltype(&jpeg_finish_decompress) finish = nullptr;
  decltype(&jpeg_destroy_decompress) destroy = nullptr;

  JpegLibrary() {
    library.bind(standardError, "jpeg_std_error");
    library.bind(create, "jpeg_CreateDecompress");
    library.bind(memorySource, "jpeg_mem_src");
    library.bind(readHeader, "jpeg_read_header");
    library.bind(start, "jpeg_start_decompress");
    library.bind(readScanlines, "jpeg_read_scanlines");
    library.bind(finish, "jpeg_finish_decompress");
    library.bind(destroy, "jpeg_destroy_decompress");
  }
};

const JpegLibrary& jpegLibrary() {
  // The failure is caught and kept as a null pointer because a static whose initializer throws is
  // initialized again on the next call. This way loading is tried once and each later call throws
  // at once.
  static const std::unique_ptr<const JpegLibrary> library = []() -> std::unique_ptr<const JpegLibrary> {
    try {
      return std::make_unique<const JpegLibrary>();
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  if (!library) throw RuntimeFailure("libjpeg.so.62 could not be loaded to read a JPEG image");
  return *library;
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the reader. Nothing with a destructor is created between the jump and its target.
struct JumpingErrorManager {
  // Must stay the first member: libjpeg only knows the address of this part, and jumpBack casts it
  // to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JumpingErrorManager*>(info->err)->jump, 1); }

void stayQuiet(j_common_ptr) {}

// 2^28 pixels, for example 16384 x 16384, which take 768 MiB at three bytes each.
constexpr std::size_t kLargestPixels = std::size_t{1} << 28;

}  // namespace

std::optional<RGBImage> decodeJPEG(const std::vector<std::uint8_t>& data) {
  const auto& jpeg = jpegLibrary();
  // Made before the jump target and not reassigned after it (only what it points to changes), so
  // that a jump back leaves it intact.
  const auto result = std::make_unique<RGBImage>();
  jpeg_decompress_struct info;
  // Zeroed so that jpeg_destroy_decompress finds no memory manager to free if the jump comes
  // before create has set one up.
  std::memset(&info, 0, sizeof info);
  JumpingErrorManager errors;
  // jpeg_std_error fills in the defaults, so the two handlers are replaced after it. All of this
  // precedes create, which can itself report an error.
  info.err = jpeg.standardError(&errors.manager);
  errors.manager.error_exit = jumpBack;
  errors.manager.output_message = stayQuiet;
  if (setjmp(errors.jump) != 0) {
    jpeg.destroy(&info);
    return std::nullopt;
  }
  jpeg.create(&info, JPEG_LIB_VERSION, sizeof info);
  jpeg.memorySource(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg.readHeader(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg.destroy(&info);
    return std::nullopt;
  }
  // Set between header and start: reading the header chooses a default output format, and start
  // fixes the conversion. A source that libjpeg cannot convert to RGB, such as CMYK, ends in the
  // jump.
  info.out_color_space = JCS_RGB;
  const std::size_t pixels = static_cast<std::size_t>(info.image_width) * info.image_height;
  // Checked on the header's size, before start allocates its working memory and the pixel buffer
  // is made.
  if (pixels == 0 || pixels > kLargestPixels) {
    jpeg.destroy(&info);
    return std::nullopt;
  }
  jpeg.start(&info);
  result->width = info.output_width;
  result->height = info.output_height;
  result->pixels.resize(static_cast<std::size_t>(result->width * result->height * 3));
  while (info.output_scanline < info.output_height) {
    // readScanlines advances output_scanline, so the target row is worked out anew on each pass.
    JSAMPROW row = result->pixels.data() + static_cast<std::size_t>(info.output_scanline * result->width * 3);
    jpeg.readScanlines(&info, &row, 1);
  }
  jpeg.finish(&info);
  jpeg.destroy(&info);
  return std::move(*result);
}

}  // namespace kivo::kit_local_lm::detail
