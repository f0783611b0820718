#include "KitLLM/Records/TokenCountText.hpp"

#include <cmath>
#include <cstdio>

namespace kivo::kit_llm {

namespace {

// `tokens` in units of `unit` with the suffix: whole units alone, else one decimal.
std::string inUnits(std::int64_t tokens, std::int64_t unit, const char* suffix) {
  if (tokens % unit == 0) return std::to_string(tokens / unit) + suffix;
  char text[40];
  std::snprintf(text, sizeof text, "%.1f%s", static_cast<double>(tokens) / static_cast<double>(unit), suffix);
  return text;
}

}  // namespace

std::string tokenCountText(std::int64_t tokens) {
  if (tokens < 1000) return std::to_string(tokens);
  // 999 950 and above would read "1000.0K".
  if (tokens < 999'950) return inUnits(tokens, 1000, "K");
  return inUnits(tokens, 1'000'000, "M");
}

}  // namespace kivo::kit_llm
