// The bytes of a text file the file tools read: decoded by its byte-order mark (else as UTF-8) into
// valid UTF-8, and written back in the same encoding as the very same bytes, so that an edit of
// one line never changes the rest of the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "KitFileSystem/TextFileCoding.hpp"
#include "Platform/Unicode/UTF8.hpp"

namespace files = kivo::kit_file_system::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto decoded = files::decodeText(bytes);
  if (!decoded) return 0;
  if (!kivo::platform::unicode::isValidUTF8(decoded->text)) std::abort();
  if (files::encodeText(decoded->text, decoded->encoding) != bytes) std::abort();
  return 0;
}
