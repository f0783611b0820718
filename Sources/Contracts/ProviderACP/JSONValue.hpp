#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_acp {

// An untyped JSON value: what the protocol carries wherever a field's shape is open (request ids,
// params, results, error data, raw tool input). A plain value; copies are independent.
//
// Integers: `integer` holds the signed 64-bit range; `unsignedInteger` only the integers above it up
// to 2^64 - 1, so every whole number a 64-bit id can carry is read and written back digit for digit.
//
// Equality: same kind and equal payload. `integer` 1 and `number` 1.0 differ; objects compare by
// their members whatever the order; numbers compare as doubles (0.0 equals -0.0, NaN equals
// nothing). Hashing agrees with equality, so a value can key a map (pending requests by id).
class JSONValue {
 public:
  // The kinds in tag order (the order also feeds the hash).
  enum class Kind { object, array, string, number, integer, unsignedInteger, boolean, null };

  using Object = std::map<std::string, JSONValue, std::less<>>;
  using Array = std::vector<JSONValue>;

  // The null value.
  JSONValue() noexcept {}

  static JSONValue object(Object members = {}) {
    return JSONValue(Storage(std::in_place_index<0>, std::move(members)));
  }
  static JSONValue array(Array elements = {}) {
    return JSONValue(Storage(std::in_place_index<1>, std::move(elements)));
  }
  static JSONValue string(std::string text) { return JSONValue(Storage(std::in_place_index<2>, std::move(text))); }
  static JSONValue number(double value) { return JSONValue(Storage(std::in_place_index<3>, value)); }
  static JSONValue integer(std::int64_t value) { return JSONValue(Storage(std::in_place_index<4>, value)); }
  // An `integer` for a value that fits the signed range, else an `unsignedInteger`.
  static JSONValue unsignedInteger(std::uint64_t value);
  static JSONValue boolean(bool value) { return JSONValue(Storage(std::in_place_index<6>, value)); }
  static JSONValue null() { return JSONValue(); }

  Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  bool isNull() const noexcept { return kind() == Kind::null; }

  // The payload when the value is of that kind, else null / none.
  const Object* objectValue() const noexcept { return std::get_if<0>(&storage_); }
  const Array* arrayValue() const noexcept { return std::get_if<1>(&storage_); }
  const std::string* stringValue() const noexcept { return std::get_if<2>(&storage_); }
  std::optional<double> numberValue() const noexcept;
  std::optional<std::int64_t> integerValue() const noexcept;
  std::optional<std::uint64_t> unsignedIntegerValue() const noexcept;
  std::optional<bool> boolValue() const noexcept;

  // A member of an object value; null when the value is no object or has no such member.
  const JSONValue* member(std::string_view key) const;

  // A string's text, an integer's (signed or unsigned) decimal digits, a number's shortest decimal
  // form; none for the other kinds.
  std::optional<std::string> scalarText() const;

  // Reads one JSON value, trying the kinds in a fixed order: null, boolean, a number the reader
  // can deliver as a signed 64-bit integer (`integer`), then as an unsigned one (`unsignedInteger`),
  // any other number (`number`, so 1.5 and integers beyond 2^64 - 1 are doubles), string, array,
  // object.
  static JSONValue fromJSON(const nlohmann::json& value);
  static JSONValue fromJSON(const nlohmann::ordered_json& value);
  // Writes the value; `number` is written in floating-point form, `integer` as an integer literal.
  // A non-finite number is kept here and makes the final text write fail.
  nlohmann::json toJSON() const;
  nlohmann::ordered_json toOrderedJSON() const;

  // Reads one JSON text (depth-limited, as for any outside input). Fails with JsonError.
  static JSONValue parse(std::string_view text);
  // Compact JSON text. Fails with JsonError for a non-finite number.
  std::string dump() const;
  // Appends the compact JSON text to `out`, exactly as dump() writes it (members in key order, no
  // spaces, strings escaped as the project's JSON writer does), without building a document.
  void appendText(std::string& out) const;
  // Appends `text` as a JSON string in the same form.
  static void appendString(std::string_view text, std::string& out);

  // Any value with a JSON coding (a to_json overload) as a JSONValue. Fails with JsonError when the
  // value holds a non-finite number, which JSON cannot express.
  // Defined in "ProviderACP/JSONValueCoding.hpp", which source files using it include.
  template <class T>
  static JSONValue encoding(const T& value);

  // The value read as T through T's JSON coding (a from_json overload), so the record's own rules
  // decide what is accepted. Fails with JsonError. Defined in "ProviderACP/JSONValueCoding.hpp".
  template <class T>
  T decoded() const;

  std::size_t hashValue() const noexcept;

  friend bool operator==(const JSONValue&, const JSONValue&) = default;

 private:
  using Storage = std::variant<Object, Array, std::string, double, std::int64_t, std::uint64_t, bool, std::nullptr_t>;
  explicit JSONValue(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_{std::in_place_index<7>, nullptr};
};

void to_json(nlohmann::json& json, const JSONValue& value);
void from_json(const nlohmann::json& json, JSONValue& value);

}  // namespace kivo::provider_acp

template <>
struct std::hash<kivo::provider_acp::JSONValue> {
  std::size_t operator()(const kivo::provider_acp::JSONValue& value) const noexcept { return value.hashValue(); }
};
