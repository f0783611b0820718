#pragma once

// Internal to the module's source files (includes the JSON library).

#include <string>
#include <string_view>

#include "Platform/Json/JsonCoding.hpp"

namespace kivo::provider_message::detail {

using platform::json::JsonError;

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
