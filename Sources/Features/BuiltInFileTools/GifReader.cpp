/*
 * Finds the largest frame width and height of a GIF held in memory by driving giflib record by
 * record, without decompressing pixels. gifSize takes the function table from loadedLibrary, opens
 * the bytes through the readFromMemory callback, seeds the result with the logical screen size and
 * lets walkFrames raise it. The MemoryInput on gifSize's stack holds the read position, so it has
 * to outlive the giflib handle.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "BuiltInFileTools/ImageFormatReaders.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::built_in_file_tools::detail {
namespace {

struct GifLibrary {
  platform::foundation::SharedLibrary library{"libgif.so.7"};
  decltype(&DGifOpen) open = nullptr;
  decltype(&DGifGetRecordType) recordType = nullptr;
  decltype(&DGifGetImageDesc) imageDescription = nullptr;
  decltype(&DGifGetCode) code = nullptr;
  decltype(&DGifGetCodeNext) codeNext = nullptr;
  decltype(&DGifGetExtension) extension = nullptr;
  decltype(&DGifGetExtensionNext) extensionNext = nullptr;
  decltype(&DGifCloseFile) close = nullptr;

  GifLibrary() {
    library.bind(open, "DGifOpen");
    library.bind(recordType, "DGifGetRecordType");
    library.bind(imageDescription, "DGifGetImageDesc");
    library.bind(code, "DGifGetCode");
    library.bind(codeNext, "DGifGetCodeNext");
    library.bind(extension, "DGifGetExtension");
    library.bind(extensionNext, "DGifGetExtensionNext");
    library.bind(close, "DGifCloseFile");
  }
};

struct MemoryInput {
  ByteView data;
  std::size_t offset = 0;
};

int readFromMemory(GifFileType* file, GifByteType* buffer, int length) {
  auto* input = static_cast<MemoryInput*>(file->UserData);
  // Clamped to what is left: with 10 bytes remaining, a request for 16 copies 10 and returns 10,
  // and the next one returns 0. giflib takes the short count as a failed read.
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), input->data.size() - input->offset);
  std::memcpy(buffer, input->data.data() + input->offset, count);
  input->offset += count;
  return static_cast<int>(count);
}

// Walks the records: the size of every frame is read and its compressed pixels skipped.
bool walkFrames(const GifLibrary& gif, GifFileType* file, PixelSize& size) {
  bool sawFrame = false;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    // An error after a complete start of a frame still answers true, so a truncated file keeps the
    // size found so far.
    if (gif.recordType(file, &type) == GIF_ERROR) return sawFrame;
    if (type == TERMINATE_RECORD_TYPE) return sawFrame;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (gif.imageDescription(file) == GIF_ERROR) return sawFrame;
      size.width = std::max<std::int64_t>(size.width, file->Image.Width);
      size.height = std::max<std::int64_t>(size.height, file->Image.Height);
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (gif.code(file, &codeSize, &block) == GIF_ERROR) return sawFrame;
      // Set once the image data has begun; a descriptor alone does not make the file readable.
      sawFrame = true;
      // giflib sets block to null at the end of the data. The blocks must be drained before the
      // next record type can be read.
      while (block != nullptr) {
        if (gif.codeNext(file, &block) == GIF_ERROR) return sawFrame;
      }
    } else if (type == EXTENSION_RECORD_TYPE) {
      int extensionCode = 0;
      GifByteType* block = nullptr;
      if (gif.extension(file, &extensionCode, &block) == GIF_ERROR) return sawFrame;
      while (block != nullptr) {
        if (gif.extensionNext(file, &block) == GIF_ERROR) return sawFrame;
      }
    }
  }
}

}  // namespace

std::optional<PixelSize> gifSize(ByteView data) {
  const GifLibrary* gif = loadedLibrary<GifLibrary>();
  if (gif == nullptr) return std::nullopt;
  MemoryInput input{data};
  int error = 0;
  GifFileType* file = gif->open(&input, readFromMemory, &error);
  if (file == nullptr) return std::nullopt;
  // A 100x50 screen with a 120x40 frame ends as 120x50.
  PixelSize size{file->SWidth, file->SHeight};
  const bool readable = walkFrames(*gif, file, size);
  gif->close(file, &error);
  if (!readable) return std::nullopt;
  return size;
}

}  // namespace kivo::built_in_file_tools::detail
