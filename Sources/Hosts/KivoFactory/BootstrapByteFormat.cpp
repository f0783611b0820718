#include "KivoFactory/BootstrapByteFormat.hpp"

#include <charconv>
#include <cmath>

namespace kivo::kivo_factory {

namespace {

constexpr double mebibyte = 1048576.0;
constexpr double gibibyte = 1073741824.0;

// Fixed notation with `decimals` digits after a "." whatever the process locale says.
std::string fixed(double value, int decimals) {
  char buffer[400];  // the largest double in fixed notation needs 311 characters
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string BootstrapByteFormat::string(std::int64_t bytes) {
  if (bytes < 0) return formatValue(0) + " MB";
  if (bytes < 1073741824) return formatValue(static_cast<double>(bytes) / mebibyte) + " MB";
  return formatValue(static_cast<double>(bytes) / gibibyte) + " GB";
}

std::string BootstrapByteFormat::formatValue(double value) {
  const double rounded = std::round(value * 10) / 10;
  const double whole = std::round(rounded);
  if (std::fabs(rounded - whole) < 0.0001) {
    return whole == 0 ? std::string("0") : fixed(whole, 0);  // no "-0"
  }
  return fixed(rounded, 1);
}

}  // namespace kivo::kivo_factory
