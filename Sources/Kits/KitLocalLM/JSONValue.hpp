#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kivo::kit_local_lm {

class JSONValue;

// A JSON object whose members keep the order they were added in: a chat template prints tool
// schemas and arguments in that order. Setting a key that is already there replaces its value in
// place. Two objects are equal when they hold the same members in the same order.
class JSONObject {
 public:
  using Member = std::pair<std::string, JSONValue>;

  JSONObject() = default;
  // Later members of the list replace earlier ones with the same key.
  JSONObject(std::initializer_list<Member> members);

  const JSONValue* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string key, JSONValue value);

  std::size_t size() const noexcept;
  bool empty() const noexcept;
  std::vector<Member>::const_iterator begin() const noexcept;
  std::vector<Member>::const_iterator end() const noexcept;

  friend bool operator==(const JSONObject& a, const JSONObject& b);

 private:
  std::vector<Member> members_;
};

// The runtime's JSON value: tool-call arguments, tool specs and extra template context. Integers and
// doubles are distinct kinds (1 is not 1.0), as a template prints them differently.
class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  enum class Kind { null, boolean, integer, number, string, array, object };

  JSONValue() noexcept = default;  // null
  JSONValue(std::nullptr_t) noexcept {}
  JSONValue(bool value) noexcept : storage_(value) {}
  JSONValue(int value) noexcept : storage_(static_cast<std::int64_t>(value)) {}
  JSONValue(std::int64_t value) noexcept : storage_(value) {}
  JSONValue(double value) noexcept : storage_(value) {}
  JSONValue(std::string value) : storage_(std::move(value)) {}
  JSONValue(std::string_view value) : storage_(std::string(value)) {}
  JSONValue(const char* value) : storage_(std::string(value)) {}
  JSONValue(Array value) : storage_(std::move(value)) {}
  JSONValue(JSONObject value) : storage_(std::move(value)) {}

  Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  bool isNull() const noexcept { return kind() == Kind::null; }
  const bool* asBool() const noexcept { return std::get_if<bool>(&storage_); }
  const std::int64_t* asInt() const noexcept { return std::get_if<std::int64_t>(&storage_); }
  const double* asDouble() const noexcept { return std::get_if<double>(&storage_); }
  const std::string* asString() const noexcept { return std::get_if<std::string>(&storage_); }
  const Array* asArray() const noexcept { return std::get_if<Array>(&storage_); }
  const JSONObject* asObject() const noexcept { return std::get_if<JSONObject>(&storage_); }

  // Reads one JSON text; nothing when it is not JSON or nests deeper than 512 levels. Member order
  // is kept; a key repeated in the text keeps its last value.
  static std::optional<JSONValue> parse(std::string_view text);
  // Compact JSON text with members in their order; nothing when a number is NaN or infinite.
  std::optional<std::string> compactText() const;

  friend bool operator==(const JSONValue& a, const JSONValue& b) = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, JSONObject> storage_;
};

inline std::size_t JSONObject::size() const noexcept { return members_.size(); }
inline bool JSONObject::empty() const noexcept { return members_.empty(); }
inline std::vector<JSONObject::Member>::const_iterator JSONObject::begin() const noexcept { return members_.begin(); }
inline std::vector<JSONObject::Member>::const_iterator JSONObject::end() const noexcept { return members_.end(); }

}  // namespace kivo::kit_local_lm
