#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ProviderAgentRules/AgentRuleProviding.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"

namespace kivo::provider_conversation {
class ConversationManaging;
}

namespace kivo::plugin_agent_rules {

using provider_agent_rules::AgentRuleDefinition;

// The rules section of the prompt: a fixed header, then one block per rule ("### Project Rule: " or
// "### Plugin Rule: ", the title, a line feed and the trimmed content), all joined by blank lines.
// The first rule of an id wins (project rules come first); blank ids are left out. With a token
// budget the text is cut to it: whole blocks while they fit, then a prefix of the next block with
// the rules' truncation marker (AgentRulesService::truncationMarker, which also ends a document the
// service cut), or nothing when not even the header fits.
struct AgentRulePromptBuilder {
  AgentRulePromptBuilder() = delete;

  static constexpr const char* header =
      "## Agent Rules\n"
      "Apply the following rules when they are relevant to the current task. Project rules take precedence over "
      "plugin rules with the same ID.";
  // Tokens kept free beyond the marker when a block is cut.
  static constexpr std::int64_t reserveTokens = 8;

  static std::optional<std::string> build(const std::vector<AgentRuleDefinition>& projectRules,
                                          const std::vector<AgentRuleDefinition>& pluginRules,
                                          std::optional<std::int64_t> tokenBudget);
};

// The willSendToLLM hook of the rules: reads the rule documents of the conversation's project (the
// home directory's without one) afresh for every request, adds the registry's rules, and puts the
// section in front of the request's messages as one system message. Main actor.
class AgentRuleInjectionHook {
 public:
  AgentRuleInjectionHook(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                         const std::shared_ptr<provider_agent_rules::AgentRuleProviding>& ruleProvider);

  platform::async::Task<provider_lifecycle_hooks::WillSendToLLMContext> inject(
      provider_lifecycle_hooks::WillSendToLLMContext context) const;

  // The closure the registry holds: the hook weakly, the context passed through once it is gone.
  static provider_lifecycle_hooks::WillSendToLLMHook registration(const std::shared_ptr<AgentRuleInjectionHook>& hook);

 private:
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::weak_ptr<provider_agent_rules::AgentRuleProviding> ruleProvider_;
};

}  // namespace kivo::plugin_agent_rules
