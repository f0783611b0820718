// An image file a model is shown: the read_image probe of every format's header (no pixels are
// decoded), and the on-device runtime's PNG and JPEG decoders. A size the probe reports is never
// negative (a GIF may claim 0 by 0, which read_image shows as unknown dimensions); a decoded image
// holds exactly three bytes for each of its pixels. A decoder's refusal is none or RuntimeFailure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "BuiltInFileTools/ImageProbe.hpp"
#include "KitLocalLM/ImagePreprocessing.hpp"
#include "KitLocalLM/RuntimeFailure.hpp"
#include "Platform/Foundation/Bytes.hpp"

namespace lm = kivo::kit_local_lm;

namespace {

void checkDecoded(const std::optional<lm::RGBImage>& image) {
  if (!image) return;
  if (image->width <= 0 || image->height <= 0) std::abort();
  if (image->pixels.size() != static_cast<std::size_t>(image->width * image->height * 3)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kivo::platform::foundation::ByteView bytes(reinterpret_cast<const std::byte*>(data), size);
  if (const auto pixels = kivo::built_in_file_tools::ImageProbe::probe(bytes)) {
    if (pixels->width < 0 || pixels->height < 0) std::abort();
  }
  const std::vector<std::uint8_t> file(data, data + size);
  try {
    checkDecoded(lm::detail::decodePNG(file));
    checkDecoded(lm::detail::decodeJPEG(file));
  } catch (const lm::RuntimeFailure&) {
  }
  return 0;
}
