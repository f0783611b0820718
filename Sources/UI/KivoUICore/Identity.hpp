#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace kivo::ui_core {

// An explicit identity of a view: `.id(value)` or the id of a row of `ForEach`. A view keeps its
// state while its identity stays; a new identity is a new view.
class Identity {
 public:
  Identity() = default;
  template <std::integral I>
  Identity(I value) : value_(static_cast<std::int64_t>(value)) {}  // NOLINT(google-explicit-constructor)
  Identity(std::string value) : value_(std::move(value)) {}        // NOLINT(google-explicit-constructor)
  Identity(std::string_view value) : value_(std::string(value)) {}  // NOLINT(google-explicit-constructor)
  Identity(const char* value) : value_(std::string(value)) {}       // NOLINT(google-explicit-constructor)

  std::size_t hash() const {
    return std::visit([](const auto& v) { return std::hash<std::decay_t<decltype(v)>>{}(v); }, value_);
  }
  std::string description() const {
    if (const auto* number = std::get_if<std::int64_t>(&value_)) return std::to_string(*number);
    return std::get<std::string>(value_);
  }
  bool operator==(const Identity&) const = default;

 private:
  std::variant<std::int64_t, std::string> value_{std::int64_t{0}};
};

}  // namespace kivo::ui_core
