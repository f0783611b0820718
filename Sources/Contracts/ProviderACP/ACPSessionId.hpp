#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_acp {

// The id of an ACP session: one raw string (any string, the empty one included; the server makes
// "sess_" followed by 32 lower-case hexadecimal digits). Equal and hashed by the raw string. Its
// JSON form is that bare string; reading accepts only a JSON string and keeps it unchanged.
struct ACPSessionId {
  std::string rawValue;

  ACPSessionId() = default;
  explicit ACPSessionId(std::string raw) : rawValue(std::move(raw)) {}

  friend bool operator==(const ACPSessionId&, const ACPSessionId&) = default;
  friend auto operator<=>(const ACPSessionId&, const ACPSessionId&) = default;
};

void to_json(nlohmann::json& json, const ACPSessionId& value);
void from_json(const nlohmann::json& json, ACPSessionId& value);

}  // namespace kivo::provider_acp

template <>
struct std::hash<kivo::provider_acp::ACPSessionId> {
  std::size_t operator()(const kivo::provider_acp::ACPSessionId& id) const noexcept {
    return std::hash<std::string>{}(id.rawValue);
  }
};
