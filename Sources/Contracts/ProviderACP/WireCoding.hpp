#pragma once

// Internal to the module's source files: the reading rules shared by the wire records.
// - A required key that is missing, null or of another JSON type fails the record.
// - An optional key that is missing or null reads as absent; another JSON type fails.
// - Unknown keys are ignored.
// Every failure is a JsonError naming the key path.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/EnumCases.hpp"
#include "Platform/Json/JsonCoding.hpp"

namespace kivo::provider_acp::wire {

using platform::json::getOptional;
using platform::json::Json;
using platform::json::JsonError;
using platform::json::require;

// The member `key`, or null when it is missing; fails when `object` is no object.
inline const Json* member(const Json& object, std::string_view key) {
  return platform::json::detail::findMember(object, key);
}

// True when `key` is present and not null.
inline bool hasValue(const Json& object, std::string_view key) {
  const Json* found = member(object, key);
  return found != nullptr && !found->is_null();
}

// A JSON number (integers included), never a Boolean (which the library would read as 0 or 1).
using platform::json::optionalNumber;

// The failure of a tagged union whose discriminator names no case: `prefix` followed directly by
// the received text.
[[noreturn]] inline void failUnknownTag(std::string_view prefix, std::string_view tag) {
  throw JsonError(JsonError::Kind::invalidValue, std::string(prefix) + std::string(tag));
}

// The case of a raw-value enum whose wire text is `text`; none for any other text.
using platform::foundation::caseNamed;

template <class T>
void setOptional(Json& object, std::string_view key, const std::optional<T>& value) {
  platform::json::setOptional(object, key, value);
}

}  // namespace kivo::provider_acp::wire

// The to_json / from_json pair of a raw-value enum: the JSON form is its wire text (another JSON
// type or an unknown text fails).
#define KIVO_PROVIDER_ACP_ENUM_CODING(Type, fromString)                                              \
  void to_json(nlohmann::json& value, const Type& object) { value = std::string(toString(object)); } \
  void from_json(const nlohmann::json& value, Type& object) {                                        \
    object = ::kivo::platform::json::decodeRawValue<Type>(value, fromString, #Type);                 \
  }
