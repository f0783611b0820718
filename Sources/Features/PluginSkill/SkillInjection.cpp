/*
 * Puts the skills that apply to a conversation at the head of a model request. The hook finds the
 * conversation's project path, hands it with the registry's skills to the skill service, and gives
 * the answer to the prompt builder. An empty answer leaves the context as it came.
 */
#include "PluginSkill/SkillInjection.hpp"

#include "Platform/Async/MainActor.hpp"
#include "PluginSkill/SkillService.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLifecycleHooks/WeaklyHeldHook.hpp"

namespace kivo::plugin_skill {

using platform::async::Task;
using provider_lifecycle_hooks::WillSendToLLMContext;
using provider_skill::SkillMetadata;

// Skill a (description x, triggers t and u) and skill b (description y, no triggers) give "- a: x
// (触发: t / u)" and "- b: y" after the header.
std::string SkillPromptBuilder::build(const std::vector<SkillMetadata>& skills) {
  std::string text = header;
  for (std::size_t index = 0; index < skills.size(); ++index) {
    const auto& skill = skills[index];
    // The line feed goes in front of a line, not after it, so the `continue` for a skill without
    // triggers cannot lose it.
    if (index > 0) text += '\n';
    text += "- " + skill.name + ": " + skill.description;
    if (skill.triggers.empty()) continue;
    text += " (触发: ";
    for (std::size_t trigger = 0; trigger < skill.triggers.size(); ++trigger) {
      if (trigger > 0) text += " / ";
      text += skill.triggers[trigger];
    }
    text += ')';
  }
  return text;
}

SkillInjectionHook::SkillInjectionHook(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                                       const std::shared_ptr<provider_skill::SkillProviding>& skillProvider,
                                       std::shared_ptr<SkillService> skillService)
    : conversations_(std::move(conversations)), skillProvider_(skillProvider), skillService_(std::move(skillService)) {}

Task<WillSendToLLMContext> SkillInjectionHook::inject(WillSendToLLMContext context) const {
  platform::async::assertMainActor("SkillInjectionHook::inject");
  auto lookup = provider_conversation::conversationProjectPath(conversations_, context.conversationID);
  // A conversation without a project gives an empty path and the work goes on, so the registry's
  // skills are still put to the service.
  std::string projectPath = (co_await std::move(lookup)).value_or(std::string());
  std::vector<SkillMetadata> base;
  // Locked between the two awaits and released at once, so a suspended request does not keep the
  // registry alive; if it is gone, the base list is empty.
  if (const auto provider = skillProvider_.lock()) base = provider->allSkills();
  auto resolving = skillService_->skills(std::move(projectPath), std::move(base));
  const auto skills = co_await std::move(resolving);
  // Without this the model would get the header with no skills under it.
  if (skills.empty()) co_return context;
  kit_llm::LLMMessage section;
  section.role = kit_llm::MessageRole::system;
  section.content = SkillPromptBuilder::build(skills);
  context.messages.insert(context.messages.begin(), std::move(section));
  co_return context;
}

provider_lifecycle_hooks::WillSendToLLMHook SkillInjectionHook::registration(
    const std::shared_ptr<SkillInjectionHook>& hook) {
  return provider_lifecycle_hooks::weaklyHeldWillSendToLLMHook(hook);
}

}  // namespace kivo::plugin_skill
