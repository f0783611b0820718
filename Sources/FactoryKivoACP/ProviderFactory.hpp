#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace kivo::kernel_core {
class KernelCoreContainer;
}
namespace kivo::provider_storage {
class StorageProviding;
}
namespace kivo::provider_plugin_control {
class PluginControlling;
}
namespace kivo::provider_plugin_managing {
class PluginManaging;
}
namespace kivo::provider_command {
class CommandProviding;
}
namespace kivo::provider_toast {
class ToastProviding;
}
namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_message {
class MessageManaging;
}
namespace kivo::provider_agent_loop {
class AgentLoopProviding;
}
namespace kivo::provider_message_sender {
class MessageSendingProviding;
}
namespace kivo::kit_llm {
class SuperLLMProvider;
}
namespace kivo::provider_llm_manager {
class LLMManaging;
}
namespace kivo::provider_tool_manager {
class ToolManagerProviding;
}

namespace kivo::factory_kivo_acp {

// A host's in-memory default services: one maker per contract and the registration of the set.
class ProviderFactory {
 public:
  virtual ~ProviderFactory() = default;

  virtual std::shared_ptr<provider_storage::StorageProviding> makeStorageProvider() const = 0;
  virtual std::shared_ptr<provider_conversation::ConversationManaging> makeConversationManager() const = 0;
  virtual std::shared_ptr<provider_message::MessageManaging> makeMessageManager() const = 0;
  // Not called by registerProviders: the message-sender plugin registers the server's sender; this
  // in-memory one is for hosts that build their defaults one by one.
  virtual std::shared_ptr<provider_message_sender::MessageSendingProviding> makeMessageSender(
      std::shared_ptr<provider_conversation::ConversationManaging> conversations,
      std::shared_ptr<provider_message::MessageManaging> messages,
      std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop) const = 0;
  virtual std::shared_ptr<kit_llm::SuperLLMProvider> makeLLMProvider() const = 0;
  virtual std::shared_ptr<provider_llm_manager::LLMManaging> makeLLMManager() const = 0;
  virtual std::shared_ptr<provider_tool_manager::ToolManagerProviding> makeToolManager() const = 0;
  virtual std::shared_ptr<provider_toast::ToastProviding> makeToastProvider() const = 0;
  virtual std::shared_ptr<provider_command::CommandProviding> makeCommandProvider() const = 0;
  virtual std::shared_ptr<provider_plugin_control::PluginControlling> makePluginControlling(
      const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) const = 0;
  virtual std::shared_ptr<provider_plugin_managing::PluginManaging> makePluginManager(
      const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel,
      std::shared_ptr<provider_plugin_control::PluginControlling> controlling) const = 0;

  // Registers the defaults into the kernel, in their fixed order; the first error ends it.
  virtual void registerProviders(const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) const = 0;
};

// The agent server's defaults. `dataRootDirectory` is used only for the storage default.
class DefaultProviderFactory final : public ProviderFactory {
 public:
  explicit DefaultProviderFactory(std::optional<std::filesystem::path> dataRootDirectory = std::nullopt)
      : dataRootDirectory_(std::move(dataRootDirectory)) {}

  std::shared_ptr<provider_storage::StorageProviding> makeStorageProvider() const override;
  // Without an injected data directory.
  std::shared_ptr<provider_conversation::ConversationManaging> makeConversationManager() const override;
  std::shared_ptr<provider_message::MessageManaging> makeMessageManager() const override;
  std::shared_ptr<provider_message_sender::MessageSendingProviding> makeMessageSender(
      std::shared_ptr<provider_conversation::ConversationManaging> conversations,
      std::shared_ptr<provider_message::MessageManaging> messages,
      std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop) const override;
  // The placeholder provider with the id "default".
  std::shared_ptr<kit_llm::SuperLLMProvider> makeLLMProvider() const override;
  std::shared_ptr<provider_llm_manager::LLMManaging> makeLLMManager() const override;
  // A bare in-memory tool manager: no history store (registerProviders attaches one).
  std::shared_ptr<provider_tool_manager::ToolManagerProviding> makeToolManager() const override;
  std::shared_ptr<provider_toast::ToastProviding> makeToastProvider() const override;
  std::shared_ptr<provider_command::CommandProviding> makeCommandProvider() const override;
  std::shared_ptr<provider_plugin_control::PluginControlling> makePluginControlling(
      const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) const override;
  std::shared_ptr<provider_plugin_managing::PluginManaging> makePluginManager(
      const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel,
      std::shared_ptr<provider_plugin_control::PluginControlling> controlling) const override;
  void registerProviders(const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) const override;

 private:
  std::optional<std::filesystem::path> dataRootDirectory_;
};

}  // namespace kivo::factory_kivo_acp
