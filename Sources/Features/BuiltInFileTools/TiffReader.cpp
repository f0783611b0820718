/*
 * Measures a TIFF held in memory by driving libtiff, bound at run time, through callbacks over a
 * byte view. tiffSize opens the image on a MemoryFile, walks its directories and answers the
 * largest width and height it met. The MemoryFile and the bytes it views have to outlive the
 * close, since the callbacks reach them through the handle. If the library cannot be had or the
 * open fails, there is no size.
 */
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "BuiltInFileTools/ImageFormatReaders.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::built_in_file_tools::detail {
namespace {

// `library` is a member with its own initializer, so it is set up before the constructor body
// binds from it. The pointer types come from tiffio.h, so calls through them are checked like
// direct ones.
struct TiffLibrary {
  platform::foundation::SharedLibrary library{"libtiff.so.6"};
  decltype(&TIFFOpenOptionsAlloc) optionsAlloc = nullptr;
  decltype(&TIFFOpenOptionsFree) optionsFree = nullptr;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) setErrorHandler = nullptr;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) setWarningHandler = nullptr;
  decltype(&TIFFClientOpenExt) open = nullptr;
  decltype(&TIFFGetField) getField = nullptr;
  decltype(&TIFFReadDirectory) readDirectory = nullptr;
  decltype(&TIFFClose) close = nullptr;

  TiffLibrary() {
    library.bind(optionsAlloc, "TIFFOpenOptionsAlloc");
    library.bind(optionsFree, "TIFFOpenOptionsFree");
    library.bind(setErrorHandler, "TIFFOpenOptionsSetErrorHandlerExtR");
    library.bind(setWarningHandler, "TIFFOpenOptionsSetWarningHandlerExtR");
    library.bind(open, "TIFFClientOpenExt");
    library.bind(getField, "TIFFGetField");
    library.bind(readDirectory, "TIFFReadDirectory");
    library.bind(close, "TIFFClose");
  }
};

// A view and a position, not a copy. The position may lie past the end after a seek.
struct MemoryFile {
  ByteView data;
  toff_t offset = 0;
};

// Copies no more than what is left: with 10 bytes and offset 8, a request for 4 copies 2 and moves
// the offset to 10. The test against the size comes first because the unsigned subtraction below
// would wrap for an offset past the end.
tmsize_t readFromMemory(thandle_t handle, void* buffer, tmsize_t length) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (length <= 0 || file->offset >= file->data.size()) return 0;
  const auto count = std::min<toff_t>(static_cast<toff_t>(length), file->data.size() - file->offset);
  std::memcpy(buffer, file->data.data() + file->offset, count);
  file->offset += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t refuseWriting(thandle_t, void*, tmsize_t) { return 0; }

// SEEK_SET takes the offset as it is. The type is unsigned, so a step back arrives as a wrapped
// value and the addition wraps it right again: from 10, a step of -4 gives 6.
toff_t seekInMemory(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (whence == SEEK_CUR) offset += file->offset;
  if (whence == SEEK_END) offset += file->data.size();
  file->offset = offset;
  return offset;
}

int closeNothing(thandle_t) { return 0; }

toff_t memorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->data.size(); }

// Zero tells libtiff that there is no mapping, so it reads through readFromMemory.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }

void unmapNothing(thandle_t, void*, toff_t) {}

// Handled: libtiff neither prints it nor calls the process-wide handler.
int swallowMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

std::optional<PixelSize> tiffSize(ByteView data) {
  const TiffLibrary* tiff = loadedLibrary<TiffLibrary>();
  if (tiff == nullptr) return std::nullopt;
  TIFFOpenOptions* options = tiff->optionsAlloc();
  if (options == nullptr) return std::nullopt;
  tiff->setErrorHandler(options, swallowMessage, nullptr);
  tiff->setWarningHandler(options, swallowMessage, nullptr);
  MemoryFile file{data};
  // "m": read through the procedures above, never a mapping.
  TIFF* image = tiff->open("image", "rm", &file, readFromMemory, refuseWriting, seekInMemory, closeNothing, memorySize,
                           mapNothing, unmapNothing, options);
  // Needed only for the open, and freed before the null check so that both outcomes release them.
  tiff->optionsFree(options);
  if (image == nullptr) return std::nullopt;
  PixelSize size;
  // The open has already loaded the first directory, so it is measured before the next one is
  // asked for.
  do {
    // Reset for each directory: a missing tag leaves 0, which cannot raise the maximum.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    tiff->getField(image, TIFFTAG_IMAGEWIDTH, &width);
    tiff->getField(image, TIFFTAG_IMAGELENGTH, &height);
    // Each side is raised on its own, so pages of 100×300 and 200×50 give 200×300.
    size.width = std::max<std::int64_t>(size.width, width);
    size.height = std::max<std::int64_t>(size.height, height);
  } while (tiff->readDirectory(image) == 1);
  tiff->close(image);
  return size;
}

}  // namespace kivo::built_in_file_tools::detail
