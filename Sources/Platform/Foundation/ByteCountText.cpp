#include "Platform/Foundation/ByteCountText.hpp"

#include <cstdio>
#include <iterator>

namespace kivo::platform::foundation {

namespace {

// `value` with at most `decimals` (0 to 2) decimals, trailing zeros (and a trailing point) dropped.
std::string trimmedDecimal(double value, int decimals) {
  static constexpr const char* formats[] = {"%.0f", "%.1f", "%.2f"};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, formats[decimals], value);
  std::string text = buffer;
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

std::string fileStyleByteCount(std::int64_t bytes) {
  if (bytes == 0) return "Zero KB";
  if (bytes < 0) return "-" + fileStyleByteCount(bytes == INT64_MIN ? INT64_MAX : -bytes);
  if (bytes == 1) return "1 byte";
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < std::size(units)) {
    value /= 1000.0;
    ++unit;
  }
  const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
  return trimmedDecimal(value, decimals) + " " + units[unit];
}

}  // namespace kivo::platform::foundation
