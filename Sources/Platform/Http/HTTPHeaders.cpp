#include "Platform/Http/HTTPHeaders.hpp"

#include <algorithm>

namespace kivo::platform::http {

namespace {
char lowerASCII(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool HTTPHeaders::namesEqual(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerASCII(x) == lowerASCII(y); });
}

HTTPHeaders::HTTPHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
  std::optional<std::string> result;
  for (const auto& [fieldName, fieldValue] : fields_) {
    if (!namesEqual(fieldName, name)) continue;
    if (result) {
      result->append(", ").append(fieldValue);
    } else {
      result = fieldValue;
    }
  }
  return result;
}

bool HTTPHeaders::contains(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
}

void HTTPHeaders::set(std::string name, std::string value) {
  auto first = std::find_if(fields_.begin(), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); });
  if (first == fields_.end()) {
    fields_.emplace_back(std::move(name), std::move(value));
    return;
  }
  first->second = std::move(value);
  fields_.erase(
      std::remove_if(std::next(first), fields_.end(), [&](const Field& f) { return namesEqual(f.first, name); }),
      fields_.end());
}

void HTTPHeaders::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

}  // namespace kivo::platform::http
