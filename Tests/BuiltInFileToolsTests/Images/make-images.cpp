// Writes the small images the read_image tests read, into the current directory. Kept for making
// them again; not part of the build:
//   c++ -std=c++20 make-images.cpp -I/usr/include/x86_64-linux-gnu \
//     -lpng16 -ljpeg -lgif -lwebp -ltiff -lheif -o /tmp/make-images && /tmp/make-images
#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Byte i is i * 37 cut to 8 bits, so byte 7 is 259 - 256 = 3. The values vary but are the same on
// every run. Rows follow each other without padding, and the row sizes passed by the callers rely
// on that.
std::vector<std::uint8_t> pixels(int width, int height, int channels) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(width * height * channels));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37);
  return data;
}

void writePNG() {
  png_image image{};
  // The simplified libpng calls check this field, so it has to be set first.
  image.version = PNG_IMAGE_VERSION;
  image.width = 3;
  image.height = 2;
  image.format = PNG_FORMAT_RGB;
  const auto data = pixels(3, 2, 3);
  // A row stride of 0 means tightly packed rows, here 3 * 3 = 9 bytes.
  png_image_write_to_file(&image, "tiny.png", 0, data.data(), 0, nullptr);
}

void writeJPEG() {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The error handler must be in place before the compressor is created, because creation can
  // already report through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  FILE* file = std::fopen("photo.jpg", "wb");
  jpeg_stdio_dest(&info, file);
  info.image_width = 4;
  info.image_height = 3;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set before this call.
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  auto data = pixels(4, 3, 3);
  // The library advances next_scanline with each row written. A row is 4 pixels of 3 bytes, hence
  // the 12.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = data.data() + info.next_scanline * 12;
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Writes out what is still buffered, so it has to come before the file is closed.
  jpeg_finish_compress(&info);
  std::fclose(file);
  jpeg_destroy_compress(&info);
}

// A 2×2 screen whose second frame is 5×4, larger than the screen.
void writeGIF() {
  int error = 0;
  GifFileType* file = EGifOpenFileName("frames.gif", false, &error);
  GifColorType colors[2] = {{0, 0, 0}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifPutScreenDesc(file, 2, 2, 1, 0, map);
  for (const auto [width, height] : {std::pair{2, 2}, std::pair{5, 4}}) {
    // With no colour map of its own, a frame uses the one of the screen.
    EGifPutImageDesc(file, 0, 0, width, height, false, nullptr);
    // Each pixel is index 1 of the map, white.
    std::vector<GifPixelType> row(static_cast<std::size_t>(width), 1);
    for (int y = 0; y < height; ++y) EGifPutLine(file, row.data(), width);
  }
  EGifCloseFile(file, &error);
  // The writer keeps its own copy of the map, so this one is still ours to free.
  GifFreeMapObject(map);
}

void writeWebP() {
  const auto data = pixels(6, 5, 4);
  std::uint8_t* output = nullptr;
  // The library allocates the output, which must go back through WebPFree.
  const std::size_t size = WebPEncodeLosslessRGBA(data.data(), 6, 5, 6 * 4, &output);
  std::ofstream("canvas.webp", std::ios::binary).write(reinterpret_cast<const char*>(output), std::streamsize(size));
  WebPFree(output);
}

// Two pages, 8×2 and 3×9.
void writeTIFF() {
  TIFF* file = TIFFOpen("pages.tiff", "w");
  for (const auto [width, height] : {std::pair{8u, 2u}, std::pair{3u, 9u}}) {
    // Each page is a new directory without the tags of the one before, so all of them are set
    // again.
    TIFFSetField(file, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(file, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(file, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The whole page is one strip, so a single write to strip 0 stores it.
    TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, height);
    auto data = pixels(int(width), int(height), 1);
    TIFFWriteEncodedStrip(file, 0, data.data(), tmsize_t(data.size()));
    TIFFWriteDirectory(file);
  }
  TIFFClose(file);
}

void writeHEIC() {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
  heif_encoder_set_lossy_quality(encoder, 50);
  heif_image* image = nullptr;
  heif_image_create(64, 48, heif_colorspace_YCbCr, heif_chroma_420, &image);
  // In 4:2:0 the two colour planes have half the width and half the height: 64×48 becomes 32×24.
  for (const auto [channel, width, height] :
       {std::tuple{heif_channel_Y, 64, 48}, std::tuple{heif_channel_Cb, 32, 24}, std::tuple{heif_channel_Cr, 32, 24}}) {
    heif_image_add_plane(image, channel, width, height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, channel, &stride);
    for (int y = 0; y < height; ++y) {
      // The stride may be larger than the width, so rows start at y * stride. The largest
      // brightness value, 63 * 4 + 47 = 299, wraps to 43.
      for (int x = 0; x < width; ++x) plane[y * stride + x] = static_cast<std::uint8_t>(x * 4 + y);
    }
  }
  // The context keeps the encoded image for the write below, so no handle is asked for.
  heif_context_encode_image(context, image, encoder, nullptr, nullptr);
  heif_context_write_to_file(context, "picture.heic");
  heif_encoder_release(encoder);
  heif_image_release(image);
  heif_context_free(context);
}

// Appends the lowest byte first, as BMP requires: 198 in four bytes is C6 00 00 00.
void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// 7×6, 24 bits, rows stored top down.
void writeBMP() {
  const int width = 7;
  const int height = 6;
  // BMP rows are padded to a multiple of four bytes: 7 * 3 = 21 becomes 24.
  const int rowBytes = (width * 3 + 3) / 4 * 4;
  std::string out = "BM";
  // The file size is both headers plus the pixels: 14 + 40 + 24 * 6 = 198.
  put(out, 14 + 40 + rowBytes * height, 4);
  put(out, 0, 4);
  put(out, 14 + 40, 4);
  put(out, 40, 4);
  put(out, width, 4);
  // A negative height marks rows stored top down. The cast keeps the two's complement bits, so -6
  // is written as FFFFFFFA.
  put(out, static_cast<std::uint32_t>(-height), 4);
  put(out, 1, 2);
  put(out, 24, 2);
  put(out, 0, 4);
  put(out, rowBytes * height, 4);
  put(out, 2835, 4);
  put(out, 2835, 4);
  put(out, 0, 4);
  put(out, 0, 4);
  out += std::string(static_cast<std::size_t>(rowBytes * height), '\x7F');
  std::ofstream("bitmap.bmp", std::ios::binary) << out;
}

}  // namespace

// The writers share nothing and can run in any order. Each replaces its file from an earlier run.
int main() {
  writePNG();
  writeJPEG();
  writeGIF();
  writeWebP();
  writeTIFF();
  writeHEIC();
  writeBMP();
}
