#include "ProviderAgentRules/DefaultAgentRuleProvider.hpp"

#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::provider_agent_rules {

namespace {

bool isBlank(const std::string& id) { return platform::unicode::trimWhitespaceAndNewlines(id).empty(); }
std::vector<AgentRuleDefinition> rulesOf(const AgentRuleContributing& contributor) { return contributor.rules(); }
const std::string& idOf(const AgentRuleDefinition& rule) { return rule.id; }

}  // namespace

void DefaultAgentRuleProvider::registerContributor(std::shared_ptr<AgentRuleContributing> contributor) {
  registry_.add(std::move(contributor), AgentRuleProvidingEvent::contributorsChanged);
}

void DefaultAgentRuleProvider::unregisterContributor(const std::string& contributorID) {
  registry_.remove(contributorID, AgentRuleProvidingEvent::contributorsChanged);
}

bool DefaultAgentRuleProvider::hasContributor(const std::string& id) const { return registry_.contains(id); }

std::vector<AgentRuleDefinition> DefaultAgentRuleProvider::allRules() const {
  return registry_.firstOfEachKey(rulesOf, idOf, isBlank);
}

std::vector<ContributedRules> DefaultAgentRuleProvider::rulesByContributor() const {
  return registry_.grouped<ContributedRules>(rulesOf, idOf, isBlank);
}

std::shared_ptr<AgentRuleProvidingObserverHandle> DefaultAgentRuleProvider::addObserver(Observer callback) {
  return registry_.addObserver(std::move(callback));
}

}  // namespace kivo::provider_agent_rules
