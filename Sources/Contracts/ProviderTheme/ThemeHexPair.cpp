/*
 * Turns hex text into colour components and holds the process-wide dark flag that decides between
 * a pair's two texts when no scheme is given. Text flows from color() through colorFromHex() to
 * scanHexNumber(), and unreadable text yields a number of 0 instead of an error.
 */
#include "ProviderTheme/ThemeHexPair.hpp"

#include <atomic>
#include <cstdint>

#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_theme {
namespace {

int hexDigitValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  return -1;
}

// Relaxed access is enough, as the flag stands alone and publishes no other data.
std::atomic<bool> applicationPrefersDark{false};

}  // namespace

std::uint64_t ThemeHexPair::scanHexNumber(std::string_view text) {
  const std::string skipped = platform::unicode::trimWhitespaceAndNewlines(text);
  // `skipped` owns the characters that `text` views from here on, so it must outlive the loop.
  text = skipped;
  std::size_t position = 0;
  // Without this skip, "0x1F" would stop at the x and read as 0.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigitValue(text[2]) >= 0)
    position = 2;
  std::uint64_t value = 0;
  for (; position < text.size(); ++position) {
    const int digit = hexDigitValue(text[position]);
    if (digit < 0) break;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

ThemeColor ThemeHexPair::color(std::optional<ColorScheme> scheme) const {
  const bool dark = scheme ? *scheme == ColorScheme::dark : systemPrefersDark();
  return colorFromHex(dark ? this->dark : this->light);
}

ThemeColor ThemeHexPair::colorFromHex(std::string_view text) {
  std::string trimmed = platform::unicode::trimWhitespaceAndNewlines(text);
  std::string_view rest = trimmed;
  // Only one "#" goes: "##112233" leaves "#112233", which scans as 0 and gives opaque black.
  if (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  const std::uint64_t value = scanHexNumber(rest);
  // The opacity byte counts only for exactly eight characters (every character, not only digits).
  const std::size_t length = platform::unicode::graphemeCount(rest);
  // For "80FF0000", shift 24 gives 0x80, an opacity of 128/255 (about 0.5), and shift 16 gives red
  // 1. Short forms are not expanded: "FFF" is 0x000FFF, so red 0, green 15/255, blue 1.
  const auto component = [value](int shift) { return static_cast<double>((value >> shift) & 0xFF) / 255.0; };
  return {component(16), component(8), component(0), length == 8 ? component(24) : 1.0};
}

bool ThemeHexPair::systemPrefersDark() { return applicationPrefersDark.load(std::memory_order_relaxed); }

void ThemeHexPair::setApplicationPrefersDark(bool dark) {
  applicationPrefersDark.store(dark, std::memory_order_relaxed);
}

}  // namespace kivo::provider_theme
