#pragma once

// The functions of libjpeg that reading images calls, typed as the library's header declares them.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>

#include <optional>

namespace kivo::platform::foundation {

struct JpegLibrary {
  decltype(&::jpeg_std_error) standardError;
  decltype(&::jpeg_CreateDecompress) create;
  decltype(&::jpeg_mem_src) memorySource;
  decltype(&::jpeg_read_header) readHeader;
  decltype(&::jpeg_start_decompress) start;
  decltype(&::jpeg_read_scanlines) readScanlines;
  decltype(&::jpeg_finish_decompress) finish;
  decltype(&::jpeg_destroy_decompress) destroy;

  // "libjpeg.so.62", loaded on the first call. Throws SharedLibraryError when it cannot be loaded
  // or lacks one of the functions; a later call tries again.
  static const JpegLibrary& shared();
};

// The width and height a JPEG's header gives, read without decoding a pixel; none for data whose
// header does not read or when the library cannot be loaded.
struct JpegHeaderSize {
  std::size_t width = 0;
  std::size_t height = 0;
};
std::optional<JpegHeaderSize> jpegHeaderSize(const void* data, std::size_t size);

// libjpeg reports a fatal error by calling error_exit, which must not return: this manager jumps
// back to `jump` (set by the reader with setjmp before the library's first call) and prints
// nothing. Nothing with a destructor may be created between the jump and its target.
struct JpegJumpingErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;

  // The manager for the decompressor's `err`.
  jpeg_error_mgr* install(const JpegLibrary& library);
};

}  // namespace kivo::platform::foundation
