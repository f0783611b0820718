#pragma once

// JSON reading and writing for source files (headers use "Platform/Json/JsonFwd.hpp").
//
// Conventions of the system's records:
// - An optional field is written only when present (`setOptional`); a missing key or a JSON null
//   reads as absent (`getOptional`).
// - A required field is read with `require<T>`, which names the key when it is missing or has the
//   wrong type; nested failures carry the whole key path ("result.content").
// - `UUID`, `Date` and `Bytes` have fixed JSON forms (FoundationCoding.hpp): upper-case UUID text,
//   seconds since 2001 as a number, base64 text. Bytes get their form from the serializer below, so
//   any file that converts `Bytes` must include this header, not the library directly (the library
//   would otherwise write an array of small integers).
//
// Numbers as written: integers as integers; doubles in the shortest text that reads back to the
// same double ("0.1", "794357123.456789", "1e+20", "5e-324"). A whole-valued double keeps a fraction
// ("2.0") and large or small magnitudes use an exponent with a sign ("1e+20"), where some other
// writers print "2" and "100000000000000000000"; both read back to the same value.

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Json/FoundationCoding.hpp"
#include "Platform/Json/JsonError.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::platform::json {

struct ParseLimits {
  // Arrays and objects nested deeper than this make the text unreadable (`depthLimitExceeded`),
  // checked before any value is built.
  std::size_t maxDepth = 512;
};

// Reads one JSON text (any top-level value; surrounding white space allowed, nothing else after it).
// Fails with `JsonError` (`syntax` or `depthLimitExceeded`); invalid UTF-8 in the text is a syntax
// error.
Json parse(std::string_view text, const ParseLimits& limits = {});
OrderedJson parseOrdered(std::string_view text, const ParseLimits& limits = {});

// As `parse`, with nothing for any failure.
std::optional<Json> tryParse(std::string_view text, const ParseLimits& limits = {});

struct DumpOptions {
  // Two-space indentation, one member or element per line.
  bool prettyPrinted = false;
  // Sorts the members of `OrderedJson` objects by key. `Json` objects are always written sorted.
  bool sortedKeys = false;
  // Writes "/" as "\/" inside strings.
  bool escapeSlashes = false;
};

// Writes compact JSON by default. Invalid UTF-8 inside strings is written as U+FFFD (one per
// maximal ill-formed subsequence); it never makes the write fail. A NaN or infinite number does:
// `JsonError` with `nonFiniteNumber`, as JSON cannot express it.
std::string dump(const Json& value, const DumpOptions& options = {});
std::string dump(const OrderedJson& value, const DumpOptions& options = {});

// As `dump`, with nothing when the value cannot be written.
std::optional<std::string> tryDump(const Json& value, const DumpOptions& options = {});
std::optional<std::string> tryDump(const OrderedJson& value, const DumpOptions& options = {});

namespace detail {

// The library's message without its "[json.exception.…]" tag.
std::string libraryMessage(const std::exception& error);

// Fails with `JsonError` (`nonFiniteNumber`) when `value` holds a NaN or an infinity.
void requireFinite(const Json& value);

template <typename BasicJson>
std::string typeName(const BasicJson& value) {
  return value.type_name();
}

template <typename T, typename BasicJson>
T convertInteger(const BasicJson& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.template get<std::uint64_t>();
    if (std::in_range<T>(number)) return static_cast<T>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.template get<std::int64_t>();
    if (std::in_range<T>(number)) return static_cast<T>(number);
  } else if (value.is_number_float()) {
    const double number = value.template get<double>();
    const double bound = std::ldexp(1.0, std::numeric_limits<T>::digits);  // 2^63 for int64_t, 2^64 for uint64_t
    const double lowest = std::is_signed_v<T> ? -bound : 0.0;
    if (std::trunc(number) != number) {
      throw JsonError(JsonError::Kind::typeMismatch, "expected an integer, found the fraction " + value.dump());
    }
    if (number >= lowest && number < bound) return static_cast<T>(number);
  } else {
    throw JsonError(JsonError::Kind::typeMismatch, "expected an integer, found " + typeName(value));
  }
  throw JsonError(JsonError::Kind::typeMismatch, "the number " + value.dump() + " is out of range");
}

// `value.get<T>()` with every failure as `JsonError`. Integers are checked: a fraction or a value
// outside T's range fails instead of being cut.
template <typename T, typename BasicJson>
T convert(const BasicJson& value) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    return convertInteger<T>(value);
  } else {
    try {
      return value.template get<T>();
    } catch (const JsonError&) {
      throw;
    } catch (const nlohmann::json::exception& error) {
      throw JsonError(JsonError::Kind::typeMismatch, libraryMessage(error));
    }
  }
}

template <typename BasicJson>
const BasicJson* findMember(const BasicJson& object, std::string_view key) {
  if (!object.is_object()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected an object, found " + typeName(object));
  }
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace detail

// Reads a whole value as T; every failure is a `JsonError`.
template <typename T, typename BasicJson>
T decode(const BasicJson& value) {
  return detail::convert<T>(value);
}

// The member `key` of `object` as T. Fails when `object` is not an object, when the key is missing
// (`missingKey`) or when its value is not a T (`typeMismatch` / `invalidValue`); the error names
// the key. A null value is a mismatch unless T accepts null.
template <typename T, typename BasicJson>
T require(const BasicJson& object, std::string_view key) {
  const BasicJson* member = detail::findMember(object, key);
  if (member == nullptr) throw JsonError(JsonError::Kind::missingKey, "required key is missing", std::string(key));
  try {
    return detail::convert<T>(*member);
  } catch (const JsonError& error) {
    throw error.nestedIn(std::string(key));
  }
}

// The member `key` of `object` as T, or nothing when the key is missing or null. A present value of
// another type fails as in `require`.
template <typename T, typename BasicJson>
std::optional<T> getOptional(const BasicJson& object, std::string_view key) {
  const BasicJson* member = detail::findMember(object, key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  try {
    return detail::convert<T>(*member);
  } catch (const JsonError& error) {
    throw error.nestedIn(std::string(key));
  }
}

// Writes `value` under `key` when present; when absent the key is left out (and removed if there).
// `value` is an std::optional or a type read as one (`has_value` and `*`).
template <typename BasicJson, typename Optional>
requires requires(const Optional& value) {
  value.has_value();
  *value;
}
void setOptional(BasicJson& object, std::string_view key, const Optional& value) {
  if (value.has_value()) {
    object[std::string(key)] = *value;
  } else if (object.is_object()) {
    object.erase(std::string(key));
  }
}

}  // namespace kivo::platform::json

// `Bytes` as standard base64 text (strict on reading).
template <>
struct nlohmann::adl_serializer<kivo::platform::foundation::Bytes> {
  template <typename BasicJson>
  static void to_json(BasicJson& value, const kivo::platform::foundation::Bytes& bytes) {
    value = kivo::platform::foundation::base64Encode(bytes);
  }

  template <typename BasicJson>
  static void from_json(const BasicJson& value, kivo::platform::foundation::Bytes& bytes) {
    if (!value.is_string()) {
      throw kivo::platform::json::JsonError(kivo::platform::json::JsonError::Kind::typeMismatch,
                                            "expected base64 text, found " + std::string(value.type_name()));
    }
    auto decoded = kivo::platform::foundation::base64Decode(value.template get_ref<const std::string&>());
    if (!decoded) {
      throw kivo::platform::json::JsonError(kivo::platform::json::JsonError::Kind::invalidValue,
                                            "not valid base64 text");
    }
    bytes = std::move(*decoded);
  }
};
