/*
 * Decodes PNG bytes into packed RGB through libpng's simplified API, answering nullopt when the
 * data cannot be opened or finished and throwing RuntimeFailure when a side is zero or the image
 * is too large.
 */
#include "KitLocalLM/ImagePreprocessing.hpp"
#include "Platform/Foundation/PngLibrary.hpp"

namespace kivo::kit_local_lm::detail {

std::optional<RGBImage> decodePNG(const std::vector<std::uint8_t>& data) {
  const auto& png = library<platform::foundation::PngLibrary>("libpng16.so.16");
  platform::foundation::PngReading reading(png, data.data(), data.size());
  if (!reading.opened()) return std::nullopt;
  png_image& image = reading.image();
  // Read with alpha, which is then dropped (the colours stay as stored).
  image.format = PNG_FORMAT_RGBA;
  const auto width = static_cast<std::size_t>(image.width), height = static_cast<std::size_t>(image.height);
  // Checked before the buffers are sized from the header's numbers: at the limit of 2^28 pixels
  // the RGBA copy takes 1 GiB and the RGB result another 768 MiB.
  if (width == 0 || height == 0 || width * height > (std::size_t{1} << 28))
    throw RuntimeFailure("a PNG image of " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels is too large to read");
  std::vector<std::uint8_t> rgba(width * height * 4);
  if (!reading.finish(rgba.data())) return std::nullopt;
  RGBImage result{static_cast<std::int64_t>(width), static_cast<std::int64_t>(height),
                  std::vector<std::uint8_t>(width * height * 3)};
  for (std::size_t i = 0; i < width * height; ++i)
    for (std::size_t c = 0; c < 3; ++c) result.pixels[i * 3 + c] = rgba[i * 4 + c];
  return result;
}

}  // namespace kivo::kit_local_lm::detail
