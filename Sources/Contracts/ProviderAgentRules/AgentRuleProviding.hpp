#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Observation/ObservationHandle.hpp"
#include "ProviderAgentRules/AgentRuleDefinition.hpp"

namespace kivo::provider_agent_rules {

// What registry observers are told: the set of contributors changed.
enum class AgentRuleProvidingEvent { contributorsChanged };

// A source of contributed rules (the prompt's "plugin rules"). The registry reads `rules()` each
// time a consumer asks.
class AgentRuleContributing {
 public:
  virtual ~AgentRuleContributing() = default;
  virtual std::string id() const = 0;
  // In the contributor's order.
  virtual std::vector<AgentRuleDefinition> rules() const = 0;
};

// One contributor's rules, as rulesByContributor() groups them.
struct ContributedRules {
  std::string contributorID;
  std::vector<AgentRuleDefinition> rules;
  bool operator==(const ContributedRules&) const = default;
};

// Ends one observation on cancel(); cancelling again does nothing. Releasing the handle ends it
// too: the registry holds its observers weakly.
using AgentRuleProvidingObserverHandle = platform::observation::ObservationHandle;

// The registry of contributed rules; project rules do not pass through it. Main actor only;
// observers are called there, synchronously, inside the change that caused the event. Writes no
// log lines.
//
// Names: the registration operations are `register(_:)` and `unregister(contributorID:)` elsewhere
// in the system; `register` is a word of the language here, so both carry the noun.
class AgentRuleProviding {
 public:
  using Observer = std::function<void(AgentRuleProvidingEvent)>;

  virtual ~AgentRuleProviding() = default;

  // In registration order.
  virtual std::vector<std::shared_ptr<AgentRuleContributing>> contributors() const = 0;
  // Appends the contributor unless one of its id is registered already (then nothing happens).
  virtual void registerContributor(std::shared_ptr<AgentRuleContributing> contributor) = 0;
  // Removes every contributor of that id.
  virtual void unregisterContributor(const std::string& contributorID) = 0;
  virtual bool hasContributor(const std::string& id) const = 0;
  // The contributors' rules, de-duplicated by exact id (the first wins), blank ids left out.
  virtual std::vector<AgentRuleDefinition> allRules() const = 0;
  // Per contributor, its rules with an id that is not blank, duplicates kept; contributors left
  // without rules are not listed.
  virtual std::vector<ContributedRules> rulesByContributor() const = 0;
  [[nodiscard]] virtual std::shared_ptr<AgentRuleProvidingObserverHandle> addObserver(Observer callback) = 0;
};

}  // namespace kivo::provider_agent_rules
