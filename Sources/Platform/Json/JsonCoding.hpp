#pragma once

// Coding helpers for the records' source files (includes the JSON library): a strict optional
// number, raw-value enums read from their text, and the to_json / from_json overloads written once
// for both `Json` and `OrderedJson`.

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/Json.hpp"

namespace kivo::platform::json {

// An optional JSON number under `key` (integers included): missing or null gives none; any other
// JSON type fails, Booleans included (the library would read them as 0 and 1).
template <typename BasicJson>
std::optional<double> optionalNumber(const BasicJson& object, std::string_view key) {
  const BasicJson* member = detail::findMember(object, key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  if (!member->is_number()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected a number, found " + std::string(member->type_name()),
                    std::string(key));
  }
  return member->template get<double>();
}

// A raw-value enum read from its JSON text: another JSON type or a text that names no case fails.
template <typename Enum, typename BasicJson, typename FromString>
Enum decodeRawValue(const BasicJson& value, FromString fromString, std::string_view typeName) {
  if (!value.is_string()) {
    throw JsonError(JsonError::Kind::typeMismatch,
                    "expected " + std::string(typeName) + " text, found " + std::string(value.type_name()));
  }
  const auto& text = value.template get_ref<const std::string&>();
  if (const std::optional<Enum> decoded = fromString(text)) return *decoded;
  throw JsonError(JsonError::Kind::invalidValue,
                  "cannot initialize " + std::string(typeName) + " from invalid value " + value.dump());
}

}  // namespace kivo::platform::json

// The four to_json / from_json overloads of `Type`, from the templates `encodeJson(value, object)`
// and `decodeJson(value, object)` of the enclosing namespace.
#define KIVO_JSON_CODING(Type)                                                                    \
  void to_json(nlohmann::json& value, const Type& object) { encodeJson(value, object); }         \
  void to_json(nlohmann::ordered_json& value, const Type& object) { encodeJson(value, object); } \
  void from_json(const nlohmann::json& value, Type& object) { decodeJson(value, object); }       \
  void from_json(const nlohmann::ordered_json& value, Type& object) { decodeJson(value, object); }

// The four to_json / from_json overloads of a raw-value enum from its `toString` and the given
// `fromString`: the JSON form is the raw text.
#define KIVO_JSON_RAW_VALUE_CODING(Type, fromString)                                                  \
  void to_json(nlohmann::json& value, const Type& object) { value = std::string(toString(object)); } \
  void to_json(nlohmann::ordered_json& value, const Type& object) {                                   \
    value = std::string(toString(object));                                                            \
  }                                                                                                   \
  void from_json(const nlohmann::json& value, Type& object) {                                         \
    object = ::kivo::platform::json::decodeRawValue<Type>(value, fromString, #Type);                  \
  }                                                                                                   \
  void from_json(const nlohmann::ordered_json& value, Type& object) {                                 \
    object = ::kivo::platform::json::decodeRawValue<Type>(value, fromString, #Type);                  \
  }
