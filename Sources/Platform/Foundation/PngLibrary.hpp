#pragma once

// The functions of libpng that reading images calls, typed as the library's header declares them
// (jpeglib.h has its own header, JpegLibrary.hpp, so that the two never meet).

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo::platform::foundation {

struct PngLibrary {
  decltype(&::png_image_begin_read_from_memory) beginRead;
  decltype(&::png_image_finish_read) finishRead;
  decltype(&::png_image_free) free;

  // "libpng16.so.16", loaded on the first call. Throws SharedLibraryError when it cannot be loaded
  // or lacks one of the functions; a later call tries again.
  static const PngLibrary& shared();
};

// The bytes of a PNG as libpng is given them. libpng allocates a chunk's whole declared length
// before reading it, and inflates compressed text and colour profiles to whatever size they
// unpack to, so a file of a hundred bytes could make it allocate gigabytes. What it is given
// instead ends before the first chunk whose declared length runs past the end of the data (the
// read then fails as for any truncated file), and leaves out the compressed ancillary chunks
// (zTXt, iTXt, iCCP), which no reader here uses. The bytes are copied only when something is left
// out; either way they must outlive the read.
class PngInput {
 public:
  PngInput(const void* data, std::size_t size);
  PngInput(const PngInput&) = delete;
  PngInput& operator=(const PngInput&) = delete;

  const void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::vector<std::uint8_t> kept_;
  const void* data_;
  std::size_t size_;
};

// A PNG opened with libpng's simplified reader over what PngInput leaves of its bytes (which must
// outlive it), freed when it goes. Every reader of PNG files here opens them this way.
class PngReading {
 public:
  PngReading(const PngLibrary& png, const void* data, std::size_t size);
  ~PngReading();
  PngReading(const PngReading&) = delete;
  PngReading& operator=(const PngReading&) = delete;

  // Whether the header read; only then are the image's width and height meaningful.
  bool opened() const { return opened_; }
  png_image& image() { return image_; }
  // Reads the pixels, in `image().format`, into `pixels` (rows without padding); false where the
  // data does not decode.
  bool finish(void* pixels);

 private:
  const PngLibrary& png_;
  PngInput input_;
  png_image image_{};
  bool opened_ = false;
};

// The width and height a PNG's header gives (the signature and the header chunk, its checksum
// included), read without decoding a pixel; none for data whose header does not read or when the
// library cannot be loaded.
struct PngHeaderSize {
  std::size_t width = 0;
  std::size_t height = 0;
};
std::optional<PngHeaderSize> pngHeaderSize(const void* data, std::size_t size);

}  // namespace kivo::platform::foundation
