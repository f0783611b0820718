#pragma once

// A closed JSON value: the plain value type modules pass around where a field's shape is open (a
// protocol's ids, params and results, tool arguments). Unlike the document type `Json`, integers
// and doubles are distinct (`integer` 1 is not `number` 1.0), so equality and hashing follow the
// value as written. Copies are independent.
//
// Two flavours share the code:
// - `Value`: objects are maps with sorted keys and compare whatever the order their members came
//   in; whole numbers from 2^63 to 2^64 - 1 are read as `unsignedInteger`, so every 64-bit id is
//   read and written back digit for digit. Built with the static factories only.
// - `OrderedValue`: object members keep the order they were added in and two objects are equal
//   only with the same members in the same order (a chat template prints them in that order);
//   whole numbers above 2^63 - 1 are read as `number`, so the kind `unsignedInteger` never occurs.
//   Converts implicitly from the scalars, an `Array` and an `Object`.
//
// Equality: same kind and equal payload; numbers compare as doubles (0.0 equals -0.0, NaN equals
// nothing). `hashValue()` agrees with equality (an object's members are combined whatever their
// order), so a `Value` can key a map.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::platform::json {

// The kinds in tag order (the order also feeds the hash).
enum class ValueKind { object, array, string, number, integer, unsignedInteger, boolean, null };

// What a reader makes of a whole number from 2^63 to 2^64 - 1.
enum class LargeUnsigned { unsignedInteger, number };

template <class V>
using SortedMembers = std::map<std::string, V, std::less<>>;

// Object members in the order they were added. Setting a key that is already there replaces its
// value in place; a list with a repeated key keeps the first position and the last value.
template <class V>
class InsertionOrderedMembers {
 public:
  using Member = std::pair<std::string, V>;
  using const_iterator = typename std::vector<Member>::const_iterator;

  InsertionOrderedMembers() = default;
  InsertionOrderedMembers(std::initializer_list<Member> members) {
    for (const Member& member : members) set(member.first, member.second);
  }

  const V* find(std::string_view key) const {
    for (const Member& member : members_) {
      if (member.first == key) return &member.second;
    }
    return nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string key, V value) {
    for (Member& member : members_) {
      if (member.first == key) {
        member.second = std::move(value);
        return;
      }
    }
    members_.emplace_back(std::move(key), std::move(value));
  }

  std::size_t size() const noexcept { return members_.size(); }
  bool empty() const noexcept { return members_.empty(); }
  const_iterator begin() const noexcept { return members_.begin(); }
  const_iterator end() const noexcept { return members_.end(); }

  // Written out rather than defaulted: a defaulted one would need V complete where the value type
  // names this container.
  friend bool operator==(const InsertionOrderedMembers& a, const InsertionOrderedMembers& b) {
    return a.members_ == b.members_;
  }

 private:
  std::vector<Member> members_;
};

template <template <class> class Members, bool implicitScalars, LargeUnsigned largeUnsigned>
class BasicValue {
 public:
  using Kind = ValueKind;
  using Object = Members<BasicValue>;
  using Array = std::vector<BasicValue>;

  // The null value.
  BasicValue() noexcept {}

  // Where `implicitScalars` holds, the scalars, an array and an object convert to a value.
  BasicValue(std::nullptr_t) noexcept requires implicitScalars {}
  BasicValue(bool value) noexcept requires implicitScalars : storage_(std::in_place_index<6>, value) {}
  BasicValue(int value) noexcept requires implicitScalars : storage_(std::in_place_index<4>, value) {}
  BasicValue(std::int64_t value) noexcept requires implicitScalars : storage_(std::in_place_index<4>, value) {}
  BasicValue(double value) noexcept requires implicitScalars : storage_(std::in_place_index<3>, value) {}
  BasicValue(std::string value) requires implicitScalars : storage_(std::in_place_index<2>, std::move(value)) {}
  BasicValue(std::string_view value) requires implicitScalars : storage_(std::in_place_index<2>, value) {}
  BasicValue(const char* value) requires implicitScalars : storage_(std::in_place_index<2>, value) {}
  BasicValue(Array value) requires implicitScalars : storage_(std::in_place_index<1>, std::move(value)) {}
  BasicValue(Object value) requires implicitScalars : storage_(std::in_place_index<0>, std::move(value)) {}

  static BasicValue object(Object members = {}) {
    return BasicValue(Storage(std::in_place_index<0>, std::move(members)));
  }
  static BasicValue array(Array elements = {}) {
    return BasicValue(Storage(std::in_place_index<1>, std::move(elements)));
  }
  static BasicValue string(std::string text) { return BasicValue(Storage(std::in_place_index<2>, std::move(text))); }
  static BasicValue number(double value) { return BasicValue(Storage(std::in_place_index<3>, value)); }
  static BasicValue integer(std::int64_t value) { return BasicValue(Storage(std::in_place_index<4>, value)); }
  // An `integer` for a value that fits the signed range; above it an `unsignedInteger`, or for the
  // flavour that reads such numbers as `number`, the nearest double.
  static BasicValue unsignedInteger(std::uint64_t value);
  static BasicValue boolean(bool value) { return BasicValue(Storage(std::in_place_index<6>, value)); }
  static BasicValue null() { return BasicValue(); }

  Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  bool isNull() const noexcept { return kind() == Kind::null; }

  // The payload when the value is of that kind, else null.
  const Object* asObject() const noexcept { return std::get_if<0>(&storage_); }
  const Array* asArray() const noexcept { return std::get_if<1>(&storage_); }
  const std::string* asString() const noexcept { return std::get_if<2>(&storage_); }
  const double* asDouble() const noexcept { return std::get_if<3>(&storage_); }
  const std::int64_t* asInt() const noexcept { return std::get_if<4>(&storage_); }
  const std::uint64_t* asUnsigned() const noexcept { return std::get_if<5>(&storage_); }
  const bool* asBool() const noexcept { return std::get_if<6>(&storage_); }

  // A member of an object value; null when the value is no object or has no such member.
  const BasicValue* member(std::string_view key) const;

  // A string's text, an integer's (signed or unsigned) decimal digits, a number's shortest decimal
  // form; none for the other kinds.
  std::optional<std::string> scalarText() const;

  // Reads one JSON value, trying the kinds in a fixed order: null, boolean, a number the reader
  // can deliver as a signed 64-bit integer (`integer`), then as an unsigned one (see
  // `LargeUnsigned`), any other number (`number`, so 1.5 and integers beyond 2^64 - 1 are
  // doubles), string, array, object. Members come in the document's order. Fails with JsonError
  // for a binary value.
  static BasicValue fromJSON(const Json& value);
  static BasicValue fromJSON(const OrderedJson& value);
  // Writes the value; `number` is written in floating-point form, `integer` as an integer literal.
  // A non-finite number is kept here and makes the final text write fail.
  Json toJSON() const;
  OrderedJson toOrderedJSON() const;

  // Reads one JSON text (depth-limited, as for any outside input). A key repeated in an object keeps
  // its last value, and with insertion-ordered members its first position. Fails with JsonError.
  static BasicValue parse(std::string_view text);
  // As `parse`, with nothing for any failure.
  static std::optional<BasicValue> tryParse(std::string_view text);
  // Compact JSON text: no spaces, members in the object's order, strings escaped as the platform's
  // writer escapes them, numbers as it writes them ("7.0", "1e+20"). Fails with JsonError for a
  // non-finite number.
  std::string dump() const;
  // As `dump`, with nothing for a non-finite number.
  std::optional<std::string> compactText() const;
  // Appends the text `dump` writes to `out`, without building a document.
  void appendText(std::string& out) const;
  // Appends `text` as a JSON string in the same form.
  static void appendString(std::string_view text, std::string& out);

  // Any value with a JSON coding (a to_json overload) as a value. Fails with JsonError when the
  // value holds a non-finite number, which JSON cannot express.
  // Defined in "Platform/Json/ValueCoding.hpp", which source files using it include.
  template <class T>
  static BasicValue encoding(const T& value);

  // The value read as T through T's JSON coding (a from_json overload), so the record's own rules
  // decide what is accepted. Fails with JsonError. Defined in "Platform/Json/ValueCoding.hpp".
  template <class T>
  T decoded() const;

  std::size_t hashValue() const noexcept;

  friend bool operator==(const BasicValue&, const BasicValue&) = default;

 private:
  using Storage = std::variant<Object, Array, std::string, double, std::int64_t, std::uint64_t, bool, std::nullptr_t>;
  explicit BasicValue(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_{std::in_place_index<7>, nullptr};
};

using Value = BasicValue<SortedMembers, false, LargeUnsigned::unsignedInteger>;
using OrderedValue = BasicValue<InsertionOrderedMembers, true, LargeUnsigned::number>;

extern template class BasicValue<SortedMembers, false, LargeUnsigned::unsignedInteger>;
extern template class BasicValue<InsertionOrderedMembers, true, LargeUnsigned::number>;

// The JSON coding of `Value`, so that records can hold one.
void to_json(Json& json, const Value& value);
void from_json(const Json& json, Value& value);

}  // namespace kivo::platform::json

template <template <class> class Members, bool implicitScalars, kivo::platform::json::LargeUnsigned largeUnsigned>
struct std::hash<kivo::platform::json::BasicValue<Members, implicitScalars, largeUnsigned>> {
  std::size_t operator()(
      const kivo::platform::json::BasicValue<Members, implicitScalars, largeUnsigned>& value) const noexcept {
    return value.hashValue();
  }
};
