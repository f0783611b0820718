#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderMessage/MessageObserverHandles.hpp"
#include "ProviderToolManager/ToolManagerObserverHandle.hpp"

namespace kivo::provider_message {
class MessageManaging;
struct Message;
}  // namespace kivo::provider_message
namespace kivo::provider_tool_manager {
class ToolManagerProviding;
struct ToolManagerEvent;
}  // namespace kivo::provider_tool_manager

namespace kivo::plugin_agent_loop {

class AgentLoopManager;

// Starts a turn for every user message inserted into a conversation whose auto-reply is on, unless
// a turn is active; a conversation waiting on an unanswered ask_user question gets that question
// answered as skipped instead.
class MessageObserver final : public logging_kit::SuperLog<MessageObserver>,
                              public std::enable_shared_from_this<MessageObserver> {
 public:
  static std::string emoji() { return "🔄"; }
  static constexpr const char* skipAnswer =
      "The user continued the conversation without answering the previous ask_user question. Treat that question "
      "as skipped and respond to the latest user message.";

  static std::shared_ptr<MessageObserver> make(
      std::shared_ptr<provider_message::MessageManaging> messages,
      const std::shared_ptr<provider_agent_loop::AgentLoopProviding>& agentLoop);
  void cancel();

  void handleInsertedMessage(const provider_message::Message& message,
                             const platform::foundation::UUID& conversationID);
  platform::async::Task<std::optional<provider_agent_loop::AgentLoopSuspension>> skippableAskUserSuspension(
      platform::foundation::UUID conversationID);

 private:
  MessageObserver() = default;
  std::weak_ptr<provider_agent_loop::AgentLoopProviding> agentLoop_;
  std::shared_ptr<provider_message::MessageManaging> messages_;
  std::shared_ptr<provider_message::MessageInsertedObserverHandle> messageObserver_;
};

// Hands the tool manager's events to the agent loop engine, each in a task of its own.
class ToolManagerObserver final : public logging_kit::SuperLog<ToolManagerObserver>,
                                  public std::enable_shared_from_this<ToolManagerObserver> {
 public:
  static std::string emoji() { return "🔄"; }
  static std::shared_ptr<ToolManagerObserver> make(
      const std::shared_ptr<provider_tool_manager::ToolManagerProviding>& toolManager,
      const std::shared_ptr<provider_agent_loop::AgentLoopProviding>& agentLoop);
  void cancel();
  void handle(const provider_tool_manager::ToolManagerEvent& event);

 private:
  ToolManagerObserver() = default;
  std::weak_ptr<provider_agent_loop::AgentLoopProviding> agentLoop_;
  std::shared_ptr<provider_tool_manager::ToolManagerObserverHandle> toolManagerObserver_;
};

// Puts the agent loop engine in service. At boot it builds the manager over the message,
// LLM-manager, tool-manager, streaming and conversation services in service at that moment (the
// context provider is optional: the one registered at each request, else the one found at boot,
// else the history as the message service gives it) and registers it as AgentLoopProviding in place
// of the in-memory loop; when one of the five is missing it logs the service and the in-memory loop
// stays. Tool-job events reach the manager from boot on; when the plugins are ready it starts turns
// for new user messages and hands the tool manager's events over.
class PluginAgentLoop final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<PluginAgentLoop> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.agent-loop";
  static constexpr const char* speculativeToolExecutionKey = "agentLoop.speculativeToolExecutionEnabled";
  static std::string emoji() { return "🔄"; }

  std::string id() const override { return pluginID; }
  int order() const override { return 8; }
  // No dependencies: the first wave, so that it replaces the in-memory agent loop before the
  // plugins of higher order (the message sender, the ask-user section) take the service at their
  // boot. The message store, listed before it with the same order, boots first all the same.
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onReady(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<AgentLoopManager>& manager() const noexcept { return manager_; }

 private:
  std::shared_ptr<MessageObserver> messageObserver_;
  std::shared_ptr<ToolManagerObserver> toolManagerObserver_;
  std::shared_ptr<provider_tool_manager::ToolJobObserverHandle> toolJobObserver_;
  std::shared_ptr<AgentLoopManager> manager_;
};

}  // namespace kivo::plugin_agent_loop
