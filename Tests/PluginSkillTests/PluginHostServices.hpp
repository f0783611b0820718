/*
 * Gives plugin tests a set of default services, registers them in a kernel under their interfaces,
 * and reads back what a booted plugin left in them. The kernel and this struct share the same
 * objects, so a test boots its plugin after registerIn and then asks the struct for tools,
 * settings entries, bar items or hook output. Files go to temporary directories made for each
 * instance, which keeps stored data of one test out of another.
 */
#pragma once

// The real default services a plugin of the chat column boots against, with what the tests read
// back from them: registered tools, settings entries, chat bar items and the hooks' output.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderAgentRules/DefaultAgentRuleProvider.hpp"
#include "ProviderChatSection/DefaultChatSectionProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderLifecycleHooks/DefaultLifecycleHooksProvider.hpp"
#include "ProviderProject/DefaultProjectProvider.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"
#include "ProviderSkill/DefaultSkillProvider.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::test {

struct PluginHostServices {
  // Every service, or all but the project service or the hooks.
  void registerIn(kernel_core::KernelCoreContainer& kernel, bool withProjects = true, bool withHooks = true) {
    // The type argument is the interface, not the default class, so lookups by interface find the
    // service.
    kernel.registerProvider<provider_storage::StorageProviding>(storage);
    // Leaving this out lets a test boot a plugin against a kernel without a project service; the
    // member itself still exists.
    if (withProjects) kernel.registerProvider<provider_project::ProjectProviding>(projects);
    kernel.registerProvider<provider_agent_rules::AgentRuleProviding>(rules);
    kernel.registerProvider<provider_skill::SkillProviding>(skills);
    kernel.registerProvider<provider_setting_view::SettingViewProviding>(settings);
    kernel.registerProvider<provider_chat_section::ChatSectionProviding>(chatSection);
    if (withHooks) kernel.registerProvider<provider_lifecycle_hooks::LifecycleHooksProviding>(hooks);
    kernel.registerProvider<provider_conversation::ConversationManaging>(conversations);
    kernel.registerProvider<provider_tool_manager::ToolManagerProviding>(tools);
  }
  // "<plugin id>:<tool name>" in registration order.
  std::vector<std::string> toolNames() const {
    // A plugin "p" owning tools "a" and "b" gives "p:a" and "p:b"; an owner with an empty list
    // adds nothing.
    std::vector<std::string> names;
    for (const auto& [owner, owned] : tools->toolsByPlugin()) {
      for (const auto& tool : owned) names.push_back(owner + ":" + tool->name());
    }
    return names;
  }
  // Returns a count and not a flag, so a test can tell a missing entry (0) from one registered
  // twice (2).
  std::size_t entries(const std::string& id) const {
    // The list is held in a local so that begin() and end() belong to the same container.
    const auto all = settings->entries();
    return std::count_if(all.begin(), all.end(), [&](const auto& entry) { return entry.id == id; });
  }
  std::size_t barItems(const std::string& id) const {
    const auto& all = chatSection->barItems();
    return std::count_if(all.begin(), all.end(), [&](const auto& item) { return item.id == id; });
  }
  // The messages a request of the conversation carries after the willSendToLLM hooks, the given
  // history last.
  std::vector<kit_llm::LLMMessage> sent(platform::async::ScopedMainActor& mainActor,
                                        const platform::foundation::UUID& conversation,
                                        std::vector<kit_llm::LLMMessage> history = {}) const {
    // The hooks get a context holding just the conversation and the history, and the main actor is
    // driven until they finish. The history is a by-value parameter, so moving it leaves the
    // caller's list alone unless the caller moved it in.
    provider_lifecycle_hooks::WillSendToLLMContext context;
    context.conversationID = conversation;
    context.messages = std::move(history);
    return test::await(mainActor, hooks->runWillSendToLLM(context)).messages;
  }

  // Must stay declared before the storage, whose initialiser reads it; members are initialised in
  // declaration order.
  std::filesystem::path dataRoot = makeTempDirectory("data");
  std::shared_ptr<provider_storage::DefaultStorageProvider> storage =
      std::make_shared<provider_storage::DefaultStorageProvider>(dataRoot);
  std::shared_ptr<provider_project::DefaultProjectProvider> projects =
      std::make_shared<provider_project::DefaultProjectProvider>();
  std::shared_ptr<provider_agent_rules::DefaultAgentRuleProvider> rules =
      std::make_shared<provider_agent_rules::DefaultAgentRuleProvider>();
  std::shared_ptr<provider_skill::DefaultSkillProvider> skills =
      std::make_shared<provider_skill::DefaultSkillProvider>();
  std::shared_ptr<provider_setting_view::DefaultSettingViewProviding> settings =
      std::make_shared<provider_setting_view::DefaultSettingViewProviding>();
  std::shared_ptr<provider_chat_section::DefaultChatSectionProviding> chatSection =
      std::make_shared<provider_chat_section::DefaultChatSectionProviding>();
  std::shared_ptr<provider_lifecycle_hooks::DefaultLifecycleHooksProvider> hooks =
      std::make_shared<provider_lifecycle_hooks::DefaultLifecycleHooksProvider>();
  // Conversations get a temporary directory of their own, apart from the data root the storage
  // uses.
  std::shared_ptr<provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<provider_conversation::DefaultConversationManager>(makeTempDirectory("conversations"));
  std::shared_ptr<provider_tool_manager::DefaultToolManagerProviding> tools =
      std::make_shared<provider_tool_manager::DefaultToolManagerProviding>();
};

}  // namespace kivo::test
