#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "KivoUICore/Node.hpp"

namespace kivo::ui_core {

// A picture decoded for drawing: 8-bit RGBA rows, top to bottom, without padding; views draw it
// as it is (ui_core::Image).
using DecodedImage = ImageBitmap;

// The largest picture the content views decode: 64 megapixels (256 MiB of RGBA).
inline constexpr std::size_t defaultImagePixelCap = std::size_t{1} << 26;

// A PNG or JPEG picture decoded to RGBA. Its size is read from the header first, and a picture
// of more than `pixelCap` pixels (or of none) is refused before any pixel memory is taken. Absent
// for other formats, damaged data, a refused size, or when the decoding library is missing.
std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> data, std::size_t pixelCap = defaultImagePixelCap);
// Whether the data starts as a PNG or JPEG picture that decodeImage would take: its header reads and
// its size is within `pixelCap`. Reads the header only (no pixel is decoded); a picture whose body
// is damaged passes.
bool probeImage(std::span<const std::uint8_t> data, std::size_t pixelCap = defaultImagePixelCap);

// Decoded pictures kept by key while their bytes together stay within a budget; the least
// recently used go first, and a picture larger than the whole budget is handed out but not kept.
// Main actor only.
class ImageCache {
 public:
  explicit ImageCache(std::size_t byteBudget) : budget_(byteBudget) {}

  // The kept picture of `key`, else what `load` gives (kept when it fits); absent when it fails.
  std::shared_ptr<const DecodedImage> image(const std::string& key, const std::function<std::optional<DecodedImage>()>& load);
  std::size_t byteCount() const { return bytes_; }
  std::size_t count() const { return entries_.size(); }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const DecodedImage> image;
  };
  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace kivo::ui_core
