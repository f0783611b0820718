/*
 * Converts permission requests and their answers between C++ records and JSON. Each record has a
 * writer that starts from a fresh object and a reader that fetches required keys one by one;
 * nested records go through their own pair. The outcome is the one record with two shapes, so its
 * writer and reader branch on whether an option was selected.
 */
#include "ProviderACP/ACPRequestPermission.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

using wire::Json;
using wire::require;

std::string_view toString(ACPPermissionOptionKind kind) noexcept {
  switch (kind) {
    case ACPPermissionOptionKind::allowOnce:
      return "allow_once";
    case ACPPermissionOptionKind::allowAlways:
      return "allow_always";
    case ACPPermissionOptionKind::rejectOnce:
      return "reject_once";
    case ACPPermissionOptionKind::rejectAlways:
      return "reject_always";
  }
  // Reached only by a value outside the four enumerators, such as a cast integer; it then yields
  // the text for a single refusal, never one that allows.
  return "reject_once";
}

std::optional<ACPPermissionOptionKind> permissionOptionKindFromString(std::string_view text) noexcept {
  return wire::caseNamed(allPermissionOptionKinds, text);
}

// Supplies the enum's declared JSON pair, which the option's "kind" key below relies on.
KIVO_PROVIDER_ACP_ENUM_CODING(ACPPermissionOptionKind, permissionOptionKindFromString)

void to_json(Json& json, const ACPPermissionOption& value) {
  json = Json::object();
  json["optionId"] = value.optionId;
  json["name"] = value.name;
  json["kind"] = value.kind;
}

void from_json(const Json& json, ACPPermissionOption& value) {
  value.optionId = require<std::string>(json, "optionId");
  value.name = require<std::string>(json, "name");
  value.kind = require<ACPPermissionOptionKind>(json, "kind");
}

void to_json(Json& json, const ACPRequestPermissionParams& value) {
  json = Json::object();
  json["sessionId"] = value.sessionId;
  json["toolCall"] = value.toolCall;
  json["options"] = value.options;
}

void from_json(const Json& json, ACPRequestPermissionParams& value) {
  value.sessionId = require<ACPSessionId>(json, "sessionId");
  value.toolCall = require<ToolCallUpdate>(json, "toolCall");
  value.options = require<std::vector<ACPPermissionOption>>(json, "options");
}

void to_json(Json& json, const ACPRequestPermissionOutcome& value) {
  json = Json::object();
  // Tests whether an id is present, not whether it has text: selected("") is still written as
  // "selected" with an empty "optionId".
  if (const auto optionId = value.optionId()) {
    json["outcome"] = "selected";
    json["optionId"] = *optionId;
  } else {
    json["outcome"] = "cancelled";
  }
}

void from_json(const Json& json, ACPRequestPermissionOutcome& value) {
  const auto outcome = require<std::string>(json, "outcome");
  if (outcome == "cancelled") {
    value = ACPRequestPermissionOutcome::cancelled();
  } else if (outcome == "selected") {
    value = ACPRequestPermissionOutcome::selected(require<std::string>(json, "optionId"));
  } else {
    wire::failUnknownTag("未知 permission outcome：", outcome);
  }
}

// The key "outcome" appears on two levels: selecting "a" gives
// {"outcome":{"outcome":"selected","optionId":"a"}}.
void to_json(Json& json, const ACPRequestPermissionResult& value) {
  json = Json::object();
  json["outcome"] = value.outcome;
}

void from_json(const Json& json, ACPRequestPermissionResult& value) {
  value.outcome = require<ACPRequestPermissionOutcome>(json, "outcome");
}

}  // namespace kivo::provider_acp
