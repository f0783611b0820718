#pragma once

// The per-format header readers behind ImageProbe, one file each so that the libraries' headers
// never meet. Each answers the largest representation's size, or none for unreadable data or when
// its library cannot be loaded.

#include <memory>
#include <optional>

#include "BuiltInFileTools/ImageProbe.hpp"
#include "Platform/Foundation/Bytes.hpp"

namespace kivo::built_in_file_tools::detail {

using PixelSize = ImageProbe::PixelSize;
using platform::foundation::ByteView;

std::optional<PixelSize> pngSize(ByteView data);
std::optional<PixelSize> jpegSize(ByteView data);
std::optional<PixelSize> gifSize(ByteView data);
std::optional<PixelSize> webpSize(ByteView data);
std::optional<PixelSize> bmpSize(ByteView data);
std::optional<PixelSize> tiffSize(ByteView data);
std::optional<PixelSize> heifSize(ByteView data);

// The format's function table, loaded once; null when the library or one of its functions is
// missing.
template <class Library>
const Library* loadedLibrary() {
  static const std::unique_ptr<const Library> library = []() -> std::unique_ptr<const Library> {
    try {
      return std::make_unique<const Library>();
    } catch (...) {
      return nullptr;
    }
  }();
  return library.get();
}

// A function table the platform layer loads (Library::shared()); null when it cannot be loaded.
template <class Library>
const Library* sharedLibrary() {
  try {
    return &Library::shared();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace kivo::built_in_file_tools::detail
