#pragma once

// Internal to the module's source files (includes the JSON library).

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/Json.hpp"

namespace kivo::kit_agent_tool::detail {

using platform::json::JsonError;

// A raw-value enum read from its JSON text: another JSON type or a text that names no case fails.
template <typename Enum, typename BasicJson, typename FromString>
Enum decodeRawValue(const BasicJson& value, FromString fromString, std::string_view typeName) {
  if (!value.is_string()) {
    throw JsonError(JsonError::Kind::typeMismatch,
                    "expected " + std::string(typeName) + " text, found " + std::string(value.type_name()));
  }
  const auto& text = value.template get_ref<const std::string&>();
  if (const std::optional<Enum> decoded = fromString(text)) return *decoded;
  throw JsonError(JsonError::Kind::invalidValue, "cannot initialize " + std::string(typeName) + " from invalid value " + value.dump());
}

// An optional JSON number (integers included); absent or null gives none, any other type fails.
// (The library would otherwise read a Boolean as 0 or 1.)
template <typename BasicJson>
std::optional<double> optionalDouble(const BasicJson& object, std::string_view key) {
  const BasicJson* member = platform::json::detail::findMember(object, key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  if (!member->is_number()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected a number, found " + std::string(member->type_name()),
                    std::string(key));
  }
  return member->template get<double>();
}

}  // namespace kivo::kit_agent_tool::detail

// Defines the four to_json / from_json overloads of `Type` from the templates `encodeJson` and
// `decodeJson` of the enclosing namespace.
#define KIVO_KIT_AGENT_TOOL_JSON_CODING(Type)                                                        \
  void to_json(nlohmann::json& value, const Type& object) { encodeJson(value, object); }            \
  void to_json(nlohmann::ordered_json& value, const Type& object) { encodeJson(value, object); }    \
  void from_json(const nlohmann::json& value, Type& object) { decodeJson(value, object); }          \
  void from_json(const nlohmann::ordered_json& value, Type& object) { decodeJson(value, object); }

// Defines the four to_json / from_json overloads of a raw-value enum from its `toString` and the
// given `fromString`: the JSON form is the raw text.
#define KIVO_KIT_AGENT_TOOL_RAW_VALUE_JSON_CODING(Type, fromString)                                   \
  void to_json(nlohmann::json& value, const Type& object) { value = std::string(toString(object)); } \
  void to_json(nlohmann::ordered_json& value, const Type& object) {                                   \
    value = std::string(toString(object));                                                            \
  }                                                                                                   \
  void from_json(const nlohmann::json& value, Type& object) {                                         \
    object = detail::decodeRawValue<Type>(value, fromString, #Type);                                  \
  }                                                                                                   \
  void from_json(const nlohmann::ordered_json& value, Type& object) {                                 \
    object = detail::decodeRawValue<Type>(value, fromString, #Type);                                  \
  }
