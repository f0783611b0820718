/*
 * Reads the pixel size of a WebP image from its headers, without decoding it, through libwebp
 * bound at run time.
 */
#include <webp/decode.h>

#include "BuiltInFileTools/ImageFormatReaders.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::built_in_file_tools::detail {
namespace {

// WebPGetFeatures is only an inline wrapper in the header, so the exported function behind it is
// bound.
struct WebpLibrary {
  platform::foundation::SharedLibrary library{"libwebp.so.7"};
  decltype(&WebPGetFeaturesInternal) features = nullptr;

  WebpLibrary() { library.bind(features, "WebPGetFeaturesInternal"); }
};

}  // namespace

// No size comes back when the library is absent or does not accept the headers.
std::optional<PixelSize> webpSize(ByteView data) {
  const WebpLibrary* webp = loadedLibrary<WebpLibrary>();
  if (webp == nullptr) return std::nullopt;
  WebPBitstreamFeatures features{};
  // The container and bitstream headers; an animation reports its canvas.
  if (webp->features(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &features,
                     WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK) {
    return std::nullopt;
  }
  return PixelSize{features.width, features.height};
}

}  // namespace kivo::built_in_file_tools::detail
