// A .docx file a model asks to read: a ZIP archive's entry names are read from its bytes, and the
// file is checked and its text extracted with a small cap on the unpacked document. Refusals are
// the reader's own errors only.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "PluginDocxRead/DocxReadErrors.hpp"
#include "PluginDocxRead/DocxTextExtractor.hpp"

using kivo::plugin_docx_read::DocxTextExtractor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)DocxTextExtractor::zipEntryNames(bytes);

  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kivo-fuzz-" + std::to_string(getpid()) + ".docx");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  ::close(fd);
  const std::atomic<bool> cancelled{false};
  try {
    DocxTextExtractor::validateDocxArchive(path);
  } catch (const kivo::plugin_docx_read::DocxReadToolError&) {
    return 0;
  }
  try {
    const std::string text = DocxTextExtractor::extractText(path, cancelled, 1024 * 1024);
    if (text.size() > 1024 * 1024) std::abort();
  } catch (const kivo::plugin_docx_read::DocxReadError&) {
  }
  return 0;
}
