#include "Platform/Foundation/PngLibrary.hpp"

#include <array>
#include <cstring>

#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::platform::foundation {

namespace {

PngLibrary load() {
  const SharedLibrary library("libpng16.so.16");
  PngLibrary png{};
  library.bind(png.beginRead, "png_image_begin_read_from_memory");
  library.bind(png.finishRead, "png_image_finish_read");
  library.bind(png.free, "png_image_free");
  return png;
}

constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

bool leftOut(const std::uint8_t* type) {
  return std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0;
}

}  // namespace

PngInput::PngInput(const void* data, std::size_t size) : data_(data), size_(size) {
  const auto* const bytes = static_cast<const std::uint8_t*>(data);
  if (size < signature.size() || std::memcmp(bytes, signature.data(), signature.size()) != 0) return;
  // Each chunk: its length, its type, the data, a checksum. Until a chunk is left out, the bytes
  // kept are the data's first `kept` bytes and nothing is copied.
  constexpr std::size_t framing = 12;
  std::size_t at = signature.size(), kept = at;
  bool copying = false;
  while (size - at >= framing) {
    const std::size_t length = bigEndian32(bytes + at);
    if (length > size - at - framing) break;
    const std::uint8_t* const type = bytes + at + 4;
    const std::size_t end = at + framing + length;
    if (leftOut(type)) {
      if (!copying) kept_.assign(bytes, bytes + at);
      copying = true;
    } else if (copying) {
      kept_.insert(kept_.end(), bytes + at, bytes + end);
    } else {
      kept = end;
    }
    at = end;
    if (std::memcmp(type, "IEND", 4) == 0) break;
  }
  if (copying) {
    data_ = kept_.data();
    size_ = kept_.size();
  } else {
    size_ = kept;
  }
}

const PngLibrary& PngLibrary::shared() {
  // A failed load leaves the initialisation undone, so a later call tries (and fails) again.
  static const PngLibrary library = load();
  return library;
}

PngReading::PngReading(const PngLibrary& png, const void* data, std::size_t size) : png_(png), input_(data, size) {
  image_.version = PNG_IMAGE_VERSION;
  opened_ = png_.beginRead(&image_, input_.data(), input_.size()) != 0;
}

PngReading::~PngReading() { png_.free(&image_); }

bool PngReading::finish(void* pixels) { return opened_ && png_.finishRead(&image_, nullptr, pixels, 0, nullptr) != 0; }

std::optional<PngHeaderSize> pngHeaderSize(const void* data, std::size_t size) {
  const PngLibrary* png = nullptr;
  try {
    png = &PngLibrary::shared();
  } catch (...) {
    return std::nullopt;
  }
  PngReading reading(*png, data, size);
  if (!reading.opened()) return std::nullopt;
  return PngHeaderSize{reading.image().width, reading.image().height};
}

}  // namespace kivo::platform::foundation
