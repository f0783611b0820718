/*
 * Turns PNG or JPEG bytes into RGBA rows and keeps decoded pictures by key. The leading bytes
 * alone pick the format; the matching decoder then checks the header's size against the cap before
 * it allocates pixels, and the probes apply the same size test. The cache runs the caller's loader
 * only on a miss. Its list, index and byte total describe the same set of pictures, so they must
 * change together.
 */
#include "KivoUICore/ContentImage.hpp"

#include <cstring>

#include "Platform/Foundation/JpegLibrary.hpp"
#include "Platform/Foundation/PngLibrary.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::ui_core {
namespace {

using platform::foundation::JpegLibrary;
using platform::foundation::PngLibrary;

// The decoding library, or none when it cannot be loaded.
template <class Library>
const Library* loadLibrary() {
  try {
    return &Library::shared();
  } catch (const platform::foundation::SharedLibraryError&) {
    return nullptr;
  }
}

// Dividing the cap avoids a width * height that could overflow, and the zero test comes first so
// the division is defined. With a cap of 100 and a width of 30, a height of 3 passes and 4 is
// refused.
bool sizeAllowed(std::size_t width, std::size_t height, std::size_t cap) {
  return width > 0 && height > 0 && width <= cap && height <= cap / width;
}

std::optional<DecodedImage> decodePNG(std::span<const std::uint8_t> data, std::size_t cap) {
  const PngLibrary* const png = loadLibrary<PngLibrary>();
  if (!png) return std::nullopt;
  platform::foundation::PngReading reading(*png, data.data(), data.size());
  if (!reading.opened()) return std::nullopt;
  png_image& image = reading.image();
  DecodedImage result{image.width, image.height, {}};
  if (!sizeAllowed(result.width, result.height, cap)) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  result.rgba.resize(result.width * result.height * 4);
  if (!reading.finish(result.rgba.data())) return std::nullopt;
  return result;
}

bool probePNG(std::span<const std::uint8_t> data, std::size_t cap) {
  const auto size = platform::foundation::pngHeaderSize(data.data(), data.size());
  return size && sizeAllowed(size->width, size->height, cap);
}

bool probeJPEG(std::span<const std::uint8_t> data, std::size_t cap) {
  const auto size = platform::foundation::jpegHeaderSize(data.data(), data.size());
  return size && sizeAllowed(size->width, size->height, cap);
}

std::optional<DecodedImage> decodeJPEG(std::span<const std::uint8_t> data, std::size_t cap) {
  const JpegLibrary* const jpeg = loadLibrary<JpegLibrary>();
  if (!jpeg) return std::nullopt;
  // Made before the jump target and never reassigned after it, so a jump back leaves it intact.
  const auto result = std::make_unique<DecodedImage>();
  // Also made before the jump target: longjmp runs no destructors, so a vector created after it
  // would not be freed.
  const auto row = std::make_unique<std::vector<std::uint8_t>>();
  jpeg_decompress_struct info;
  // An error during create jumps to the cleanup below, and destroy copes with a zeroed struct but
  // not with garbage.
  std::memset(&info, 0, sizeof info);
  platform::foundation::JpegJumpingErrors errors;
  info.err = errors.install(*jpeg);
  if (setjmp(errors.jump) != 0) {
    jpeg->destroy(&info);
    return std::nullopt;
  }
  jpeg->create(&info, JPEG_LIB_VERSION, sizeof info);
  jpeg->memorySource(&info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg->readHeader(&info, TRUE) != JPEG_HEADER_OK || !sizeAllowed(info.image_width, info.image_height, cap)) {
    jpeg->destroy(&info);
    return std::nullopt;
  }
  // Set between readHeader, which fills in the defaults, and start, which fixes the output format.
  info.out_color_space = JCS_RGB;
  jpeg->start(&info);
  result->width = info.output_width;
  result->height = info.output_height;
  result->rgba.resize(result->width * result->height * 4);
  row->resize(result->width * 3);
  while (info.output_scanline < info.output_height) {
    // Read before the call, because readScanlines advances output_scanline.
    const std::size_t y = info.output_scanline;
    JSAMPROW rows = row->data();
    if (jpeg->readScanlines(&info, &rows, 1) != 1) break;
    std::uint8_t* out = result->rgba.data() + y * result->width * 4;
    for (std::size_t x = 0; x < result->width; ++x) {
      out[x * 4] = (*row)[x * 3];
      out[x * 4 + 1] = (*row)[x * 3 + 1];
      out[x * 4 + 2] = (*row)[x * 3 + 2];
      out[x * 4 + 3] = 255;
    }
  }
  jpeg->finish(&info);
  jpeg->destroy(&info);
  return std::move(*result);
}

enum class Format { none, png, jpeg };

Format formatOf(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() >= sizeof pngSignature && std::memcmp(data.data(), pngSignature, sizeof pngSignature) == 0)
    return Format::png;
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::jpeg;
  return Format::none;
}

}  // namespace

std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> data, std::size_t pixelCap) {
  switch (formatOf(data)) {
    case Format::png: return decodePNG(data, pixelCap);
    case Format::jpeg: return decodeJPEG(data, pixelCap);
    case Format::none: break;
  }
  return std::nullopt;
}

bool probeImage(std::span<const std::uint8_t> data, std::size_t pixelCap) {
  switch (formatOf(data)) {
    case Format::png: return probePNG(data, pixelCap);
    case Format::jpeg: return probeJPEG(data, pixelCap);
    case Format::none: break;
  }
  return false;
}

std::shared_ptr<const DecodedImage> ImageCache::image(const std::string& key,
                                                      const std::function<std::optional<DecodedImage>()>& load) {
  if (const auto found = index_.find(key); found != index_.end()) {
    // splice relinks the entry without invalidating iterators, so index_ needs no update.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->image;
  }
  // A failed load leaves no trace in the cache, so the next call for this key tries again.
  auto loaded = load();
  if (!loaded) return nullptr;
  auto image = std::make_shared<const DecodedImage>(std::move(*loaded));
  // Tested before the eviction loop; otherwise one oversized picture would empty the cache and
  // still not fit.
  if (image->byteCount() > budget_) return image;
  // With a budget of 100, entries of 60 and 30 (the older) and a new 40, dropping the 30 is
  // enough: 60 + 40 = 100.
  while (bytes_ + image->byteCount() > budget_ && !entries_.empty()) {
    bytes_ -= entries_.back().image->byteCount();
    // The index entry goes first, since the key is read from the list entry that pop_back
    // destroys.
    index_.erase(entries_.back().key);
    entries_.pop_back();
  }
  entries_.push_front({key, image});
  index_[key] = entries_.begin();
  bytes_ += image->byteCount();
  return image;
}

}  // namespace kivo::ui_core
