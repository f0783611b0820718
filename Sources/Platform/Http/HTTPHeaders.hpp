#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::platform::http {

// HTTP header fields in the order they were added (requests) or received (responses). Names are
// compared without regard to ASCII case; the names and values are kept as given.
class HTTPHeaders {
 public:
  using Field = std::pair<std::string, std::string>;

  HTTPHeaders() = default;
  HTTPHeaders(std::initializer_list<Field> fields);

  // The value of the field with this name; several fields of the name give their values joined by
  // ", " in order. nullopt when there is none.
  std::optional<std::string> value(std::string_view name) const;
  bool contains(std::string_view name) const;

  // Replaces the value of the first field with this name (dropping later ones of the same name), or
  // appends the field when there is none.
  void set(std::string name, std::string value);
  // Appends a field, keeping any earlier one of the same name.
  void add(std::string name, std::string value);

  const std::vector<Field>& fields() const noexcept { return fields_; }
  std::size_t size() const noexcept { return fields_.size(); }
  bool empty() const noexcept { return fields_.empty(); }
  auto begin() const noexcept { return fields_.begin(); }
  auto end() const noexcept { return fields_.end(); }

  bool operator==(const HTTPHeaders&) const = default;

  static bool namesEqual(std::string_view a, std::string_view b) noexcept;

 private:
  std::vector<Field> fields_;
};

}  // namespace kivo::platform::http
