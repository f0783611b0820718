#pragma once

#include <zip.h>

namespace kivo::platform::foundation {

// The functions of libzip that reading a document and writing the diagnostics archive call, typed
// as the library's header declares them. The library is loaded when the first archive needs it, so
// a run that opens none never maps it, nor libcrypto, which it brings along.
struct ZipLibrary {
  decltype(&::zip_open) open;
  decltype(&::zip_close) close;
  decltype(&::zip_discard) discard;
  decltype(&::zip_get_error) getError;
  decltype(&::zip_strerror) strerror;
  decltype(&::zip_error_init_with_code) errorInitWithCode;
  decltype(&::zip_error_fini) errorFini;
  decltype(&::zip_error_strerror) errorStrerror;
  decltype(&::zip_error_code_zip) errorCodeZip;
  decltype(&::zip_get_num_entries) getNumEntries;
  decltype(&::zip_name_locate) nameLocate;
  decltype(&::zip_fopen_index) fopenIndex;
  decltype(&::zip_fread) fread;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_file_strerror) fileStrerror;
  decltype(&::zip_dir_add) dirAdd;
  decltype(&::zip_file_add) fileAdd;
  decltype(&::zip_source_file) sourceFile;
  decltype(&::zip_source_free) sourceFree;

  // "libzip.so.4", loaded on the first call. Throws SharedLibraryError when it cannot be loaded or
  // lacks one of the functions; a later call tries again.
  static const ZipLibrary& shared();
};

}  // namespace kivo::platform::foundation
