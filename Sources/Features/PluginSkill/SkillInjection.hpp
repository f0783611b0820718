#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"
#include "ProviderSkill/SkillProviding.hpp"

namespace kivo::provider_conversation {
class ConversationManaging;
}

namespace kivo::plugin_skill {

class SkillService;

// The skills section of the prompt: a fixed header, then one line per skill in the given order,
// "- <name>: <description>" with " (触发: <triggers joined by " / ">)" when the skill has triggers;
// no line feed after the last line. Nothing is trimmed, escaped or cut.
struct SkillPromptBuilder {
  SkillPromptBuilder() = delete;
  static constexpr const char* header =
      "## Available Skills\n"
      "The current project provides the following skills. When a task matches a skill, apply it to guide "
      "your work.\n\n";
  static std::string build(const std::vector<provider_skill::SkillMetadata>& skills);
};

// The willSendToLLM hook of the skills: puts the skills section for the conversation's project (the
// project's skills over the registry's) in front of the request's messages as one system message,
// and nothing when no skill applies. Never counted against the injected-content budget. Main actor.
class SkillInjectionHook {
 public:
  SkillInjectionHook(std::shared_ptr<provider_conversation::ConversationManaging> conversations,
                     const std::shared_ptr<provider_skill::SkillProviding>& skillProvider,
                     std::shared_ptr<SkillService> skillService);

  platform::async::Task<provider_lifecycle_hooks::WillSendToLLMContext> inject(
      provider_lifecycle_hooks::WillSendToLLMContext context) const;

  // The closure the registry holds: the hook weakly, the context passed through once it is gone.
  static provider_lifecycle_hooks::WillSendToLLMHook registration(const std::shared_ptr<SkillInjectionHook>& hook);

 private:
  std::shared_ptr<provider_conversation::ConversationManaging> conversations_;
  std::weak_ptr<provider_skill::SkillProviding> skillProvider_;
  std::shared_ptr<SkillService> skillService_;
};

}  // namespace kivo::plugin_skill
