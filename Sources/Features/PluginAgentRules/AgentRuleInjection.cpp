/*
 * Puts the project's and plugins' rules in front of an outgoing LLM context as one system message.
 * The hook finds the conversation's project path, loads that project's rules, adds those of the
 * provider if it still exists, and passes both lists to the builder. The builder renders each rule
 * as a text block and shortens the result when a token budget demands it. With no usable rule, or
 * no room beyond the header, the context goes on unchanged.
 */
#include "PluginAgentRules/AgentRuleInjection.hpp"

#include <unordered_set>

#include "Platform/Async/MainActor.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginAgentRules/AgentRulesService.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"
#include "ProviderLifecycleHooks/WeaklyHeldHook.hpp"

namespace kivo::plugin_agent_rules {

using platform::async::Task;
using provider_lifecycle_hooks::WillSendToLLMContext;
using provider_llm_context::LLMContextTokenEstimator;

namespace {

constexpr const char* separator = "\n\n";

std::int64_t estimate(std::string_view text) { return LLMContextTokenEstimator::estimateTokens(text); }

// The longest run of whole characters from the start that holds at most `limit` bytes.
std::string_view bytePrefix(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  for (const auto boundary : platform::unicode::graphemeBoundaries(text)) {
    // With two three-byte characters and a limit of 4, the boundary at 3 is kept and the one at 6
    // stops the loop, giving one character. If the first character alone exceeds the limit, the
    // result is empty.
    if (boundary > limit) break;
    end = boundary;
  }
  return text.substr(0, end);
}

// Adds whole blocks while they fit; the first that does not is shortened or dropped and ends the
// text, so later, smaller blocks are not tried. Each step estimates the entire text, which
// includes the separators.
std::optional<std::string> cut(const std::vector<std::string>& blocks, std::int64_t budget) {
  std::string accumulated = AgentRulePromptBuilder::header;
  std::int64_t used = estimate(accumulated);
  if (used >= budget) return std::nullopt;
  for (const auto& block : blocks) {
    auto candidate = accumulated + separator + block;
    const auto tokens = estimate(candidate);
    if (tokens <= budget) {
      accumulated = std::move(candidate);
      used = tokens;
      continue;
    }
    // With 600 of 1000 tokens used and 30 for marker and reserve together, 370 remain, and at
    // three bytes per token the prefix may take 1110 bytes.
    const auto allowance =
        budget - used - estimate(AgentRulesService::truncationMarker) - AgentRulePromptBuilder::reserveTokens;
    // Also keeps a negative allowance from reaching the unsigned cast below.
    if (allowance < 1) return accumulated;
    const auto prefix =
        platform::unicode::trimWhitespaceAndNewlines(bytePrefix(block, static_cast<std::size_t>(allowance) * 3));
    if (prefix.empty()) return accumulated;
    return accumulated + separator + prefix + "\n" + AgentRulesService::truncationMarker;
  }
  return accumulated;
}

}  // namespace

std::optional<std::string> AgentRulePromptBuilder::build(const std::vector<AgentRuleDefinition>& projectRules,
                                                         const std::vector<AgentRuleDefinition>& pluginRules,
                                                         std::optional<std::int64_t> tokenBudget) {
  std::vector<std::string> blocks;
  std::unordered_set<std::string> taken;
  const auto add = [&](const std::vector<AgentRuleDefinition>& rules, const char* label) {
    for (const auto& rule : rules) {
      if (platform::unicode::trimWhitespaceAndNewlines(rule.id).empty()) continue;
      // The set spans both lists and project rules are added first, so a plugin rule with the same
      // id as a project rule is left out.
      if (!taken.insert(rule.id).second) continue;
      blocks.push_back(std::string("### ") + label + " Rule: " + rule.title + "\n" +
                       platform::unicode::trimWhitespaceAndNewlines(rule.content));
    }
  };
  add(projectRules, "Project");
  add(pluginRules, "Plugin");
  if (blocks.empty()) return std::nullopt;

  std::string full = header;
  for (const auto& block : blocks) full += separator + block;
  // A budget exactly equal to the estimate still gets the full text.
  if (!tokenBudget || *tokenBudget >= estimate(full)) return full;
  return cut(blocks, *tokenBudget);
}

AgentRuleInjectionHook::AgentRuleInjectionHook(
    std::shared_ptr<provider_conversation::ConversationManaging> conversations,
    const std::shared_ptr<provider_agent_rules::AgentRuleProviding>& ruleProvider)
    : conversations_(std::move(conversations)), ruleProvider_(ruleProvider) {}

Task<WillSendToLLMContext> AgentRuleInjectionHook::inject(WillSendToLLMContext context) const {
  platform::async::assertMainActor("AgentRuleInjectionHook::inject");
  auto lookup = provider_conversation::conversationProjectPath(conversations_, context.conversationID);
  // A conversation without a project path continues with an empty one, and rule loading still
  // runs.
  std::string projectPath = (co_await std::move(lookup)).value_or(std::string());
  auto loading = AgentRulesService::shared()->loadRuleDefinitions(std::move(projectPath));
  const auto projectRules = co_await std::move(loading);
  std::vector<AgentRuleDefinition> pluginRules;
  // The provider is locked only after the awaits, so this coroutine does not keep it alive while
  // suspended.
  if (const auto provider = ruleProvider_.lock()) pluginRules = provider->allRules();
  auto section = AgentRulePromptBuilder::build(projectRules, pluginRules, context.injectedContentTokenBudget);
  if (!section) co_return context;
  kit_llm::LLMMessage message;
  message.role = kit_llm::MessageRole::system;
  message.content = std::move(*section);
  context.messages.insert(context.messages.begin(), std::move(message));
  co_return context;
}

provider_lifecycle_hooks::WillSendToLLMHook AgentRuleInjectionHook::registration(
    const std::shared_ptr<AgentRuleInjectionHook>& hook) {
  return provider_lifecycle_hooks::weaklyHeldWillSendToLLMHook(hook);
}

}  // namespace kivo::plugin_agent_rules
