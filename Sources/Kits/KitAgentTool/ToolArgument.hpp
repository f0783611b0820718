#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_agent_tool {

class ToolArgument;

// A call's decoded arguments: the top-level members of its arguments object, by name (unchanged,
// case-sensitive).
using ToolArgumentDictionary = std::unordered_map<std::string, ToolArgument>;

// One argument of a tool call: any JSON value as the reader produced it. Immutable; copies share
// the value. Tools read texts, Booleans, arrays and objects from `value()` themselves; integers go
// through the lenient readers below, because models send them as JSON integers, as floating
// numbers and as quoted texts. None of the readers fails.
class ToolArgument {
 public:
  explicit ToolArgument(platform::json::Json value);

  const platform::json::Json& value() const noexcept { return *value_; }

  // The integer reading of this argument's value.
  std::optional<std::int64_t> intValue() const noexcept { return intValue(value_.get()); }

  // The integer reading of a value that may be missing (null pointer), first match wins:
  // - a whole number within the signed 64-bit range, however written, gives itself;
  // - another floating number goes through ToolArgumentNumber::intFrom (never read as text);
  // - a text trimmed of white space and line breaks that is exactly an optional "+" or "-" and one
  //   or more ASCII digits, within the signed 64-bit range, gives its value;
  // - anything else (null, Boolean, array, object, any other text) gives none.
  static std::optional<std::int64_t> intValue(const platform::json::Json* value) noexcept;

  // The integer reading of the argument named `key`; a missing argument gives none.
  static std::optional<std::int64_t> intForKey(const std::string& key,
                                               const ToolArgumentDictionary& arguments) noexcept;

  // The integer reading raised to `min` and then lowered to `max` (so `max` when min > max); the
  // default, unclamped, when there is no integer.
  static std::int64_t clampedInt(const std::string& key, const ToolArgumentDictionary& arguments, std::int64_t min,
                                 std::int64_t max, std::int64_t defaultValue) noexcept;
  static std::int64_t clampedIntValue(const platform::json::Json* value, std::int64_t min, std::int64_t max,
                                      std::int64_t defaultValue) noexcept;

  // The text of a JSON string that may be missing (null pointer), trimmed of white space and line
  // breaks; none for any other value, and for a text that is blank.
  static std::optional<std::string> trimmedText(const platform::json::Json* value);
  // The trimmed text of the argument named `key`; a missing argument gives none.
  static std::optional<std::string> trimmedTextForKey(const std::string& key, const ToolArgumentDictionary& arguments);

 private:
  std::shared_ptr<const platform::json::Json> value_;
};

// The floating-to-integer rule the integer readers share.
struct ToolArgumentNumber {
  ToolArgumentNumber() = delete;

  // Not finite, below -2^63 or at or above 2^63 gives none; anything else is truncated toward zero.
  static std::optional<std::int64_t> intFrom(double number) noexcept;
};

}  // namespace kivo::kit_agent_tool
