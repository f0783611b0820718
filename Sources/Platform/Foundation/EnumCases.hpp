#pragma once

#include <initializer_list>
#include <optional>
#include <ranges>
#include <string_view>

namespace kivo::platform::foundation {

// The case of a raw-value enum whose text (its `toString`, found beside the enum) is exactly `text`;
// none for any other text. The cases are tried in the order given.
template <std::ranges::input_range Cases>
auto caseNamed(const Cases& cases, std::string_view text) noexcept -> std::optional<std::ranges::range_value_t<Cases>> {
  for (const auto candidate : cases) {
    if (toString(candidate) == text) return candidate;
  }
  return std::nullopt;
}

// As above, for cases listed in place: `caseNamed({Kind::a, Kind::b}, text)`.
template <class Enum>
std::optional<Enum> caseNamed(std::initializer_list<Enum> cases, std::string_view text) noexcept {
  return caseNamed<std::initializer_list<Enum>>(cases, text);
}

}  // namespace kivo::platform::foundation
