#pragma once

#include <string>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::provider_agent_rules {

// A rule as it reaches the prompt. Rules of equal `id` are the same rule.
struct AgentRuleDefinition {
  std::string id;
  std::string title;
  std::string description;
  // The text given to the model.
  std::string content;
  // Free text naming the rule's source; rules read from a project's documents carry "project".
  std::string version;

  bool operator==(const AgentRuleDefinition&) const = default;
};

// JSON form: an object with the five fields under their names, each a required string (a missing
// or mistyped one throws platform::json::JsonError).
void to_json(nlohmann::json& json, const AgentRuleDefinition& rule);
void from_json(const nlohmann::json& json, AgentRuleDefinition& rule);

}  // namespace kivo::provider_agent_rules
