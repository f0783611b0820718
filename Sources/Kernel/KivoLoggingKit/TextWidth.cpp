#include "KivoLoggingKit/TextWidth.hpp"

#include "Platform/Unicode/UTF8.hpp"

namespace kivo::logging_kit {

std::string fitToUtf16Width(std::string_view text, std::size_t width) {
  std::string result;
  std::size_t units = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    const auto scalar = platform::unicode::decodeUTF8(text, position);
    const std::size_t length = scalar.length;
    const std::size_t characterUnits = scalar.value > 0xFFFF ? 2 : 1;
    if (units + characterUnits > width) break;
    result.append(text.substr(position, length));
    units += characterUnits;
    position += length;
  }
  result.append(width - units, ' ');
  return result;
}

}  // namespace kivo::logging_kit
