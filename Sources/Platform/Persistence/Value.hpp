#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kivo::platform::persistence {

using Blob = std::vector<std::byte>;

// One SQLite value: NULL, a 64-bit integer, an 8-byte real, text or bytes. Every value that reaches a
// statement is bound as a parameter, never spliced into SQL text.
class Value {
 public:
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

  Value() = default;  // NULL
  Value(std::nullptr_t) {}
  Value(std::int64_t value) : storage_(value) {}
  Value(int value) : storage_(std::int64_t{value}) {}
  Value(bool value) : storage_(std::int64_t{value ? 1 : 0}) {}
  Value(double value) : storage_(value) {}
  Value(std::string value) : storage_(std::move(value)) {}
  Value(std::string_view value) : storage_(std::string(value)) {}
  Value(const char* value) : storage_(std::string(value)) {}
  Value(Blob value) : storage_(std::move(value)) {}
  // An absent optional is NULL.
  template <class T>
  Value(const std::optional<T>& value) {
    if (value) *this = Value(*value);
  }

  bool isNull() const noexcept { return storage_.index() == 0; }
  // The integer, or absent for any other kind (a real is not cut to an integer).
  std::optional<std::int64_t> integer() const;
  // The real, an integer widened to a real, or absent.
  std::optional<double> real() const;
  // The text, or absent for any other kind.
  std::optional<std::string> text() const;
  // The bytes, or null for any other kind.
  const Blob* blob() const noexcept { return std::get_if<Blob>(&storage_); }

  const Storage& storage() const noexcept { return storage_; }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Storage storage_;
};

// SQLite's order of values with the binary collation: NULL, then numbers (integers and reals by
// value), then text (byte-wise), then bytes (byte-wise). Negative, zero or positive like strcmp.
int compare(const Value& lhs, const Value& rhs) noexcept;

}  // namespace kivo::platform::persistence
