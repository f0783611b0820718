#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::ui_core {

// The string raw values of an enumeration, in the order of its list of all cases. Parsing is
// exact and case-sensitive.
template <class Enum, std::size_t Count>
struct RawValueTable {
  std::array<std::pair<Enum, std::string_view>, Count> entries;

  std::string_view name(Enum value) const {
    for (const auto& [candidate, text] : entries)
      if (candidate == value) return text;
    return {};
  }

  std::optional<Enum> parse(std::string_view text) const {
    for (const auto& [value, candidate] : entries)
      if (candidate == text) return value;
    return std::nullopt;
  }

  std::vector<Enum> all() const {
    std::vector<Enum> values;
    for (const auto& [value, text] : entries) values.push_back(value);
    return values;
  }
};

}  // namespace kivo::ui_core
