/*
 * Turns localization keys into finished texts. Every format is looked up first and filled
 * afterwards, so placeholders are searched for in the translated text and a translation has to
 * keep them.
 */
#include "PluginToolManager/ToolManagerText.hpp"

#include <charconv>
#include <cmath>

#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Unicode/LocaleFormatting.hpp"

namespace kivo::plugin_tool_manager::tool_manager_text {

using localization_kit::KivoLocalization;

std::string localized(std::string_view key) { return KivoLocalization::moduleString(key, bundleName); }

std::string counted(std::string_view key, long long count) { return KivoLocalization::withCount(localized(key), count); }

std::string filled(std::string_view key, std::string_view argument) {
  return KivoLocalization::fillingPlaceholders(localized(key), {argument});
}

std::string fixedDecimal(double value, int digits) {
  // Infinities and NaN are spelled out here, so to_chars below sees finite values only.
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  // to_chars reports an error instead of writing past the 64 characters; a value such as 1e70
  // needs more and gives "0".
  if (error != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string decimalFilled(std::string_view key, double value, int digits) {
  std::string format = localized(key);
  // The number of digits must match the one in the format: with 1 the search is for "%.1f", and
  // 12.34 is filled in as "12.3". A format without that exact placeholder comes back unchanged.
  const std::string placeholder = "%." + std::to_string(digits) + "f";
  if (const auto at = format.find(placeholder); at != std::string::npos)
    format.replace(at, placeholder.size(), fixedDecimal(value, digits));
  return format;
}

std::string dateWithShortTime(platform::foundation::Date date) {
  using Style = platform::unicode::DateTextStyle;
  return platform::unicode::dateText(date.timePoint(), Style::medium, Style::shortStyle);
}

std::string dateWithTime(platform::foundation::Date date) {
  using Style = platform::unicode::DateTextStyle;
  return platform::unicode::dateText(date.timePoint(), Style::medium, Style::medium);
}

}  // namespace kivo::plugin_tool_manager::tool_manager_text
