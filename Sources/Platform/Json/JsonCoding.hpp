#pragma once

// Coding helpers for the records' source files (includes the JSON library): a strict optional
// number, raw-value enums read from their text, two-case unions with a text payload, and the
// to_json / from_json overloads written once for both `Json` and `OrderedJson`.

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

// A two-case union in its keyed form: `{"<bareCase>": {}}` for the case without a value and
// `{"<textCase>": {"_0": "<text>"}}` for the case carrying a text (`text` present).
template <typename BasicJson>
void encodeTextCase(BasicJson& value, std::string_view bareCase, std::string_view textCase,
                    const std::optional<std::string>& text) {
  value = BasicJson::object();
  if (text) {
    value[std::string(textCase)] = BasicJson{{"_0", *text}};
  } else {
    value[std::string(bareCase)] = BasicJson::object();
  }
}

// Reads the form above: none for the bare case, the text for the other. The value must be an object
// with exactly one of the two keys, whose value is an object; the text is required and its failures
// are nested in `textCase`.
template <typename BasicJson>
std::optional<std::string> decodeTextCase(const BasicJson& value, std::string_view bareCase,
                                          std::string_view textCase) {
  if (!value.is_object()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected an object, found " + std::string(value.type_name()));
  }
  const std::string bareKey(bareCase);
  const std::string textKey(textCase);
  const bool bare = value.contains(bareKey);
  if (bare == value.contains(textKey)) {
    throw JsonError(JsonError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
  }
  const std::string& key = bare ? bareKey : textKey;
  const BasicJson& payload = *detail::findMember(value, key);
  if (!payload.is_object()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected an object, found " + std::string(payload.type_name()),
                    key);
  }
  if (bare) return std::nullopt;
  try {
    return require<std::string>(payload, "_0");
  } catch (const JsonError& error) {
    throw error.nestedIn(textKey);
  }
}

}  // namespace kivo::platform::json

// The four to_json / from_json overloads of `Type`, from the templates `encodeJson(value, object)`
// and `decodeJson(value, object)` of the enclosing namespace.
#define KIVO_JSON_CODING(Type)                                                                   \
  void to_json(nlohmann::json& value, const Type& object) { encodeJson(value, object); }         \
  void to_json(nlohmann::ordered_json& value, const Type& object) { encodeJson(value, object); } \
  void from_json(const nlohmann::json& value, Type& object) { decodeJson(value, object); }       \
  void from_json(const nlohmann::ordered_json& value, Type& object) { decodeJson(value, object); }

// The four to_json / from_json overloads of a raw-value enum from its `toString` and the given
// `fromString`: the JSON form is the raw text.
#define KIVO_JSON_RAW_VALUE_CODING(Type, fromString)                                                         \
  void to_json(nlohmann::json& value, const Type& object) { value = std::string(toString(object)); }         \
  void to_json(nlohmann::ordered_json& value, const Type& object) { value = std::string(toString(object)); } \
  void from_json(const nlohmann::json& value, Type& object) {                                                \
    object = ::kivo::platform::json::decodeRawValue<Type>(value, fromString, #Type);                         \
  }                                                                                                          \
  void from_json(const nlohmann::ordered_json& value, Type& object) {                                        \
    object = ::kivo::platform::json::decodeRawValue<Type>(value, fromString, #Type);                         \
  }
