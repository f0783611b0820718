/*
 * Reads integers and trimmed texts out of JSON argument values. The keyed readers look an argument
 * up and pass its value to the pointer-taking readers, for which a null pointer means a missing
 * argument. intValue branches on the JSON type, sending floating numbers to
 * ToolArgumentNumber::intFrom and strings to intFromText. Unusable input ends as none, or as the
 * caller's default in the clamped forms.
 */
#include "KitAgentTool/ToolArgument.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_agent_tool {

namespace {

using platform::json::Json;

bool isASCIIDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::optional<std::int64_t> intFromText(const std::string& text) noexcept {
  std::string trimmed;
  // Trimming makes a new string and can throw; an exception leaving this noexcept function would
  // end the process.
  try {
    trimmed = platform::unicode::trimWhitespaceAndNewlines(text);
  } catch (...) {
    return std::nullopt;
  }
  std::string_view rest = trimmed;
  const bool negative = !rest.empty() && rest.front() == '-';
  // from_chars accepts a leading minus but no plus, so "+42" is parsed as "42" and "-42" with its
  // sign. Keeping the minus also lets -9223372036854775808 through, whose magnitude alone would
  // not fit. Only one sign is removed, so "+-5" fails the digit test.
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  for (const char c : rest) {
    if (!isASCIIDigit(c)) return std::nullopt;
  }
  // from_chars reports a value outside the range instead of wrapping, however long the digits run.
  std::string_view digits = negative ? std::string_view(trimmed) : rest;
  std::int64_t result = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return result;
}

}  // namespace

ToolArgument::ToolArgument(Json value) : value_(std::make_shared<const Json>(std::move(value))) {}

std::optional<std::int64_t> ToolArgument::intValue(const Json* value) noexcept {
  if (value == nullptr) return std::nullopt;
  // is_number_integer is also true for unsigned values, which must go to the range check below
  // because a large one would wrap here.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (std::in_range<std::int64_t>(number)) return static_cast<std::int64_t>(number);
    // Only values of 2^63 or more arrive here, and intFrom gives none for them.
    return ToolArgumentNumber::intFrom(static_cast<double>(number));
  }
  if (value->is_number_float()) return ToolArgumentNumber::intFrom(value->get<double>());
  if (value->is_string()) return intFromText(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::int64_t> ToolArgument::intForKey(const std::string& key,
                                                    const ToolArgumentDictionary& arguments) noexcept {
  const auto found = arguments.find(key);
  return found == arguments.end() ? std::nullopt : found->second.intValue();
}

std::int64_t ToolArgument::clampedInt(const std::string& key, const ToolArgumentDictionary& arguments, std::int64_t min,
                                      std::int64_t max, std::int64_t defaultValue) noexcept {
  const auto found = arguments.find(key);
  return clampedIntValue(found == arguments.end() ? nullptr : &found->second.value(), min, max, defaultValue);
}

std::int64_t ToolArgument::clampedIntValue(const Json* value, std::int64_t min, std::int64_t max,
                                           std::int64_t defaultValue) noexcept {
  const std::optional<std::int64_t> number = intValue(value);
  if (!number) return defaultValue;
  // With min 1 and max 10, 0 gives 1 and 50 gives 10. With min 10 and max 5, 7 is raised to 10 and
  // lowered to 5, a case std::clamp leaves undefined.
  std::int64_t result = *number < min ? min : *number;
  return result > max ? max : result;
}

std::optional<std::string> ToolArgument::trimmedText(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  auto text = platform::unicode::trimWhitespaceAndNewlines(value->get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> ToolArgument::trimmedTextForKey(const std::string& key,
                                                           const ToolArgumentDictionary& arguments) {
  const auto found = arguments.find(key);
  return found == arguments.end() ? std::nullopt : trimmedText(&found->second.value());
}

std::optional<std::int64_t> ToolArgumentNumber::intFrom(double number) noexcept {
  // 2^63 is exact as a double, while 2^63 - 1 would round up to it; hence the upper test is >= and
  // the lower one, where -2^63 itself fits, is <.
  constexpr double twoToThe63 = 9223372036854775808.0;
  // The range must be checked before the cast, since casting an out-of-range double is undefined.
  // 3.9 gives 3 and -3.9 gives -3.
  if (!std::isfinite(number) || number < -twoToThe63 || number >= twoToThe63) return std::nullopt;
  return static_cast<std::int64_t>(number);  // conversion truncates toward zero
}

}  // namespace kivo::kit_agent_tool
