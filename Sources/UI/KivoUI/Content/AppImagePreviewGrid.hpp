#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KivoUICore/ContentImage.hpp"
#include "KivoUICore/AnyView.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kivo_ui {

// An encoded picture: one immutable buffer that copies of a grid share.
using ImageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
inline ImageBytes imageBytes(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// The decoded pictures of the preview grids, shared by all of them and kept by their encoded bytes:
// at most `capacity` pictures and `byteBudget` bytes (decoded pixels and the bytes that name them),
// the first inserted going first, whether or not they were used since. Pictures are decoded outside
// the lock under the decoder's pixel cap; one that does not decode is not kept, so a later call tries
// again, and one larger than the whole budget is handed out but not kept. Safe from any thread.
class ImagePreviewCache {
 public:
  static constexpr std::size_t defaultCapacity = 128;
  static constexpr std::size_t defaultByteBudget = std::size_t{256} << 20;

  explicit ImagePreviewCache(std::size_t capacity = defaultCapacity, std::size_t byteBudget = defaultByteBudget)
      : capacity_(capacity), budget_(byteBudget) {}
  static ImagePreviewCache& shared();

  // The picture of `bytes`: the kept one, else freshly decoded (none when it does not decode). A
  // lookup reads the bytes in place; only an insertion copies them.
  std::shared_ptr<const ui_core::DecodedImage> image(std::span<const std::uint8_t> bytes);
  std::size_t count() const;
  std::size_t byteCount() const;
  bool contains(std::span<const std::uint8_t> bytes) const;

 private:
  static std::size_t cost(const std::string& key, const ui_core::DecodedImage& image) { return key.size() + image.byteCount(); }

  const std::size_t capacity_;
  const std::size_t budget_;
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const ui_core::DecodedImage>, KeyHash, std::equal_to<>> images_;
  std::deque<std::string> insertionOrder_;  // oldest first, each key once
  std::size_t bytes_ = 0;
};

// The magnification of the preview sheet: within 0.5 … 5, by steps of 0.25 from the buttons, or a
// pinch's factor times the magnification at its start.
struct ImagePreviewZoom {
  static constexpr double minScale = 0.5;
  static constexpr double maxScale = 5.0;
  static constexpr double step = 0.25;

  double scale = 1.0;
  double committedScale = 1.0;  // at the end of the last pinch or button action

  static double clamped(double value) { return std::min(maxScale, std::max(minScale, value)); }
  void zoomOut() { commit(clamped(scale - step)); }
  void zoomIn() { commit(clamped(scale + step)); }
  void reset() { commit(clamped(1.0)); }
  // A pinch's factor relative to its start; a factor that is not a finite number changes nothing.
  void pinchChanged(double magnification) {
    if (std::isfinite(magnification)) scale = clamped(committedScale * magnification);
  }
  void pinchEnded() { committedScale = scale; }
  bool canZoomOut() const { return scale > minScale; }
  bool canZoomIn() const { return scale < maxScale; }
  // The percentage shown, truncated toward zero ("123%" at 1.237).
  std::string percentText() const { return std::to_string(static_cast<long long>(scale * 100)) + "%"; }
  bool operator==(const ImagePreviewZoom&) const = default;

 private:
  void commit(double value) { scale = committedScale = value; }
};

// Encoded pictures as a grid of 180 × 120 thumbnails (adaptive columns of 120 to 220 points, 8 apart),
// rounded and faintly outlined; entries that do not decode are left out and the rest close up. A
// click opens the picture in a modal sheet with zoom buttons and a Close button that Escape presses.
// Only the cells in view ask the shared cache for their picture, and a cell keeps the picture of its
// buffer while the buffer stays the same, so scrolling or redrawing decodes nothing again.
struct AppImagePreviewGrid {
  std::vector<ImageBytes> imageDataList;

  bool operator==(const AppImagePreviewGrid&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kivo_ui
