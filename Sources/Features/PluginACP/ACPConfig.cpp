#include "PluginACP/ACPConfig.hpp"

#include <locale.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kivo::plugin_acp::ACPTimeouts {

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

double fromEnvironment(const char* variable, double defaultSeconds) {
  const char* text = std::getenv(variable);
  if (text == nullptr) return defaultSeconds;
  const auto seconds = parseSeconds(text);
  if (!seconds || !std::isfinite(*seconds)) return defaultSeconds;
  return *seconds;
}

platform::async::Duration duration(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return platform::async::Duration::zero();
  return platform::async::toDuration(std::chrono::duration<double>(seconds));
}

}  // namespace kivo::plugin_acp::ACPTimeouts
