#pragma once

#include <memory>
#include <vector>

#include "Platform/Observation/ContributorRegistry.hpp"
#include "ProviderAgentRules/AgentRuleProviding.hpp"

namespace kivo::provider_agent_rules {

// The in-memory rule registry the start-up registers; it starts without contributors and the
// system registers none. A second contributor of a registered id is ignored silently. Main actor.
class DefaultAgentRuleProvider final : public AgentRuleProviding {
 public:
  std::vector<std::shared_ptr<AgentRuleContributing>> contributors() const override { return registry_.contributors(); }
  void registerContributor(std::shared_ptr<AgentRuleContributing> contributor) override;
  void unregisterContributor(const std::string& contributorID) override;
  bool hasContributor(const std::string& id) const override;
  std::vector<AgentRuleDefinition> allRules() const override;
  std::vector<ContributedRules> rulesByContributor() const override;
  [[nodiscard]] std::shared_ptr<AgentRuleProvidingObserverHandle> addObserver(Observer callback) override;

 private:
  platform::observation::ContributorRegistry<AgentRuleContributing, AgentRuleProvidingEvent> registry_;
};

}  // namespace kivo::provider_agent_rules
