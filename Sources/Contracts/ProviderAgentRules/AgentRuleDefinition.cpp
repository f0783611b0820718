#include "ProviderAgentRules/AgentRuleDefinition.hpp"

#include "Platform/Json/Json.hpp"

namespace kivo::provider_agent_rules {

namespace pj = platform::json;

void to_json(nlohmann::json& json, const AgentRuleDefinition& rule) {
  json = nlohmann::json{{"id", rule.id},
                        {"title", rule.title},
                        {"description", rule.description},
                        {"content", rule.content},
                        {"version", rule.version}};
}

void from_json(const nlohmann::json& json, AgentRuleDefinition& rule) {
  rule = AgentRuleDefinition{pj::require<std::string>(json, "id"), pj::require<std::string>(json, "title"),
                             pj::require<std::string>(json, "description"), pj::require<std::string>(json, "content"),
                             pj::require<std::string>(json, "version")};
}

}  // namespace kivo::provider_agent_rules
