// A kivo:// URL any program may open: it parses strictly or not at all. An open-project request
// names an absolute folder without "." or ".." segments that exists as a directory; a folder path
// handed over as a file is held to the same rules.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "KivoDesktopShell/DesktopURLRequest.hpp"

namespace desktop = kivo::kivo_desktop;

namespace {

void checkFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) std::abort();
  for (const auto& part : folder) {
    if (part == "." || part == "..") std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto request = desktop::parseDesktopURL(text)) {
    if (const auto* open = std::get_if<desktop::OpenProjectRequest>(&*request)) checkFolder(open->folder);
    (void)desktop::requestKind(*request);
  }
  if (const auto request = desktop::openProjectRequestForPath(text)) checkFolder(request->folder);
  return 0;
}
