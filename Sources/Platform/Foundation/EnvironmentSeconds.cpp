#include "Platform/Foundation/EnvironmentSeconds.hpp"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace kivo::platform::foundation {

namespace {

locale_t cLocale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool isLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<double> parseSeconds(std::string_view text) {
  if (text.empty() || isLeadingSpace(text.front())) return std::nullopt;
  const std::string owned(text);  // null-terminated for the conversion
  char* end = nullptr;
  const double value = ::strtod_l(owned.c_str(), &end, cLocale());
  if (end != owned.c_str() + owned.size()) return std::nullopt;
  return value;
}

std::optional<double> secondsFromEnvironment(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return std::nullopt;
  const auto seconds = parseSeconds(text);
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  return seconds;
}

}  // namespace kivo::platform::foundation
