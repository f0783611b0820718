/*
 * Keeps header fields in a plain list and searches it from the front, ignoring ASCII case. Adding
 * through addValue keeps one field per name.
 */
#include "KitLLM/Service/ProviderHTTPRequest.hpp"

#include <algorithm>

namespace kivo::kit_llm {

namespace {

bool namesEqual(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

void ProviderHTTPRequest::addValue(std::string_view value, std::string_view field) {
  for (Field& existing : headers) {
    if (namesEqual(existing.first, field)) {
      // The field keeps its place and its first spelling: adding "b" as "accept" to "Accept: a"
      // gives "Accept: a,b", with no space after the comma.
      existing.second.append(",").append(value);
      return;
    }
  }
  headers.emplace_back(std::string(field), std::string(value));
}

std::optional<std::string> ProviderHTTPRequest::value(std::string_view field) const {
  for (const Field& existing : headers) {
    if (namesEqual(existing.first, field)) return existing.second;
  }
  return std::nullopt;
}

}  // namespace kivo::kit_llm
