#pragma once

// Internal to the module's source files (includes the JSON library).

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Json/Json.hpp"

namespace kivo::provider_message::detail {

using platform::json::JsonError;

// An optional JSON number under `key`: missing or null gives none; any other JSON type fails,
// Booleans included (the library would read them as 0 and 1).
template <typename BasicJson>
std::optional<double> optionalNumber(const BasicJson& object, std::string_view key) {
  const BasicJson* member = platform::json::detail::findMember(object, key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  if (!member->is_number()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected a number, found " + std::string(member->type_name()),
                    std::string(key));
  }
  return member->template get<double>();
}

// The object under `key`, required.
template <typename BasicJson>
const BasicJson& requireObjectMember(const BasicJson& object, std::string_view key) {
  const BasicJson* member = platform::json::detail::findMember(object, key);
  if (member == nullptr) throw JsonError(JsonError::Kind::missingKey, "required key is missing", std::string(key));
  if (!member->is_object()) {
    throw JsonError(JsonError::Kind::typeMismatch, "expected an object, found " + std::string(member->type_name()),
                    std::string(key));
  }
  return *member;
}

}  // namespace kivo::provider_message::detail

// The four to_json / from_json overloads of `Type`, from the templates `encodeJson(value, object)`
// and `decodeJson(value, object)` of the enclosing namespace.
#define KIVO_PROVIDER_MESSAGE_JSON_CODING(Type)                                                   \
  void to_json(nlohmann::json& value, const Type& object) { encodeJson(value, object); }         \
  void to_json(nlohmann::ordered_json& value, const Type& object) { encodeJson(value, object); } \
  void from_json(const nlohmann::json& value, Type& object) { decodeJson(value, object); }       \
  void from_json(const nlohmann::ordered_json& value, Type& object) { decodeJson(value, object); }
