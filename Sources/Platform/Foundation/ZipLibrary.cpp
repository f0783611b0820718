#include "Platform/Foundation/ZipLibrary.hpp"

#include "Platform/Foundation/SharedLibrary.hpp"

namespace kivo::platform::foundation {

namespace {

ZipLibrary load() {
  const SharedLibrary library("libzip.so.4");
  ZipLibrary zip{};
  library.bind(zip.open, "zip_open");
  library.bind(zip.close, "zip_close");
  library.bind(zip.discard, "zip_discard");
  library.bind(zip.getError, "zip_get_error");
  library.bind(zip.strerror, "zip_strerror");
  library.bind(zip.errorInitWithCode, "zip_error_init_with_code");
  library.bind(zip.errorFini, "zip_error_fini");
  library.bind(zip.errorStrerror, "zip_error_strerror");
  library.bind(zip.errorCodeZip, "zip_error_code_zip");
  library.bind(zip.getNumEntries, "zip_get_num_entries");
  library.bind(zip.nameLocate, "zip_name_locate");
  library.bind(zip.fopenIndex, "zip_fopen_index");
  library.bind(zip.fread, "zip_fread");
  library.bind(zip.fclose, "zip_fclose");
  library.bind(zip.fileStrerror, "zip_file_strerror");
  library.bind(zip.dirAdd, "zip_dir_add");
  library.bind(zip.fileAdd, "zip_file_add");
  library.bind(zip.sourceFile, "zip_source_file");
  library.bind(zip.sourceFree, "zip_source_free");
  return zip;
}

}  // namespace

const ZipLibrary& ZipLibrary::shared() {
  // A failed load leaves the initialisation undone, so a later call tries (and fails) again.
  static const ZipLibrary library = load();
  return library;
}

}  // namespace kivo::platform::foundation
