/*
 * Decodes JPEG data into RGB rows through libjpeg's function table. The library reports a fatal
 * error by jumping back to the setjmp below, so each way out, jump included, destroys the
 * decompressor. The header is read and the size checked before any pixel memory is taken.
 */
#include <cstring>
#include <memory>

#include "KitLocalLM/ImagePreprocessing.hpp"
#include "Platform/Foundation/JpegLibrary.hpp"

namespace kivo::kit_local_lm::detail {

namespace {

// 268,435,456 pixels, which at three bytes each come to 768 MiB.
constexpr std::size_t kLargestPixels = std::size_t{1} << 28;

}  // namespace

std::optional<RGBImage> decodeJPEG(const std::vector<std::uint8_t>& data) {
  const auto& jpeg = library<platform::foundation::JpegLibrary>("libjpeg.so.62");
  // Made before the jump target and not reassigned after it (only what it points to changes), so
  // that a jump back leaves it intact.
  const auto result = std::make_unique<RGBImage>();
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  platform::foundation::JpegJumpingErrors errors;
  info.err = errors.install(jpeg);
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
  // Reading the header sets the default colour space, so this has to follow it and precede start.
  info.out_color_space = JCS_RGB;
  const std::size_t pixels = static_cast<std::size_t>(info.image_width) * info.image_height;
  if (pixels == 0 || pixels > kLargestPixels) {
    jpeg.destroy(&info);
    return std::nullopt;
  }
  jpeg.start(&info);
  result->width = info.output_width;
  result->height = info.output_height;
  result->pixels.resize(static_cast<std::size_t>(result->width * result->height * 3));
  while (info.output_scanline < info.output_height) {
    // readScanlines advances output_scanline, which moves the target to the next row and ends the
    // loop.
    JSAMPROW row = result->pixels.data() + static_cast<std::size_t>(info.output_scanline * result->width * 3);
    jpeg.readScanlines(&info, &row, 1);
  }
  jpeg.finish(&info);
  jpeg.destroy(&info);
  return std::move(*result);
}

}  // namespace kivo::kit_local_lm::detail
