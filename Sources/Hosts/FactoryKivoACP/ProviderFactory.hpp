/*
 * Declares the makers from which a host gets its default services, and one concrete set of them
 * for the agent server. Each maker hands back a shared pointer to a contract, so callers depend on
 * the contracts and not on the classes behind them. Services that need others take them as
 * parameters, which fixes the order for a caller who builds them singly: conversations and
 * messages before the sender, plugin control before the plugin manager. registerProviders is the
 * entry point for a caller that wants the set put into a kernel. The only state is an optional
 * data directory given at construction.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace kivo::kernel_core {
// Forward declarations are enough here: a shared_ptr to an incomplete class may be named as a
// parameter or return type. Source that constructs a service, or calls its members, needs the full
// class.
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
// Named only as a parameter of makeMessageSender: no maker in this header returns an agent loop.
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
namespace kivo::provider_content_view {
class ContentViewProviding;
}
namespace kivo::provider_chat_section {
class ChatSectionProviding;
}
namespace kivo::provider_docs_view {
class DocsViewProviding;
}
namespace kivo::provider_menu_bar {
class MenuBarProviding;
}
namespace kivo::provider_logo {
class LogoProviding;
}
namespace kivo::provider_toolbar {
class ToolbarProviding;
}
namespace kivo::provider_root_view {
class RootViewProviding;
}
namespace kivo::provider_activity_bar {
class ActivityBarProviding;
}
namespace kivo::provider_rail_view {
class RailViewProviding;
}
namespace kivo::provider_setting_view {
class SettingViewProviding;
}
namespace kivo::provider_conversation_input {
class ConversationInputProviding;
}
namespace kivo::provider_message_rendering {
// Two contracts in one namespace, each with a maker of its own below.
class MessageRenderingProviding;
class ToolCallRenderingProviding;
}  // namespace kivo::provider_message_rendering
namespace kivo::provider_prompt_suggestion {
class PromptSuggestionProviding;
}

namespace kivo::factory_kivo_acp {

// A host's in-memory default services: one maker per contract and the registration of the set.
class ProviderFactory {
 public:
  // Virtual, so that a concrete factory deleted through a pointer to this base is destroyed in
  // full.
  virtual ~ProviderFactory() = default;

  // The makers are const and pure virtual: a host can call them through a pointer to a const
  // factory, and a concrete factory that leaves one out cannot be instantiated.
  virtual std::shared_ptr<provider_storage::StorageProviding> makeStorageProvider() const = 0;
  // There is no storage parameter, so making a storage provider first does not connect the two
  // through this interface.
  virtual std::shared_ptr<provider_conversation::ConversationManaging> makeConversationManager() const = 0;
  virtual std::shared_ptr<provider_message::MessageManaging> makeMessageManager() const = 0;
  // Not called by registerProviders: the message-sender plugin registers the server's sender; this
  // in-memory one is for hosts that build their defaults one by one.
  virtual std::shared_ptr<provider_message_sender::MessageSendingProviding> makeMessageSender(
      std::shared_ptr<provider_conversation::ConversationManaging> conversations,
      std::shared_ptr<provider_message::MessageManaging> messages,
      std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop) const = 0;
  // Neither this maker nor makeLLMManager takes the other's result, so the signatures alone do not
  // put the provider into the manager.
  virtual std::shared_ptr<kit_llm::SuperLLMProvider> makeLLMProvider() const = 0;
  virtual std::shared_ptr<provider_llm_manager::LLMManaging> makeLLMManager() const = 0;
  virtual std::shared_ptr<provider_tool_manager::ToolManagerProviding> makeToolManager() const = 0;
  virtual std::shared_ptr<provider_toast::ToastProviding> makeToastProvider() const = 0;
  virtual std::shared_ptr<provider_command::CommandProviding> makeCommandProvider() const = 0;
  // The kernel comes as a reference to the caller's shared pointer, so the call alone takes no
  // share in its ownership. An implementation that keeps the kernel must copy the pointer or hold
  // it weakly; a service that owns the kernel while the kernel owns the service would keep both
  // alive.
  virtual std::shared_ptr<provider_plugin_control::PluginControlling> makePluginControlling(
      const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) const = 0;
  // Needs the result of makePluginControlling, so that call comes first. Give both calls the same
  // kernel: nothing in the types ties the control to the kernel passed here.
  virtual std::shared_ptr<provider_plugin_managing::PluginManaging> makePluginManager(
      const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel,
      std::shared_ptr<provider_plugin_control::PluginControlling> controlling) const = 0;

  // Registers the defaults into the kernel, in their fixed order; the first error ends it.
  virtual std::shared_ptr<provider_content_view::ContentViewProviding> makeContentViewProvider() const = 0;
  // The view contracts belong to the same interface, so a host without a window has to implement
  // their makers too. They take no arguments, so their signatures demand no order among them.
  virtual std::shared_ptr<provider_chat_section::ChatSectionProviding> makeChatSectionProvider() const = 0;
  virtual std::shared_ptr<provider_docs_view::DocsViewProviding> makeDocsViewProvider() const = 0;
  virtual std::shared_ptr<provider_menu_bar::MenuBarProviding> makeMenuBarProvider() const = 0;
  virtual std::shared_ptr<provider_logo::LogoProviding> makeLogoProvider() const = 0;
  virtual std::shared_ptr<provider_toolbar::ToolbarProviding> makeToolbarProvider() const = 0;
  virtual std::shared_ptr<provider_root_view::RootViewProviding> makeRootViewProvider() const = 0;
  virtual std::shared_ptr<provider_activity_bar::ActivityBarProviding> makeActivityBarProvider() const = 0;
  virtual std::shared_ptr<provider_rail_view::RailViewProviding> makeRailViewProvider() const = 0;
  virtual std::shared_ptr<provider_setting_view::SettingViewProviding> makeSettingViewProvider() const = 0;
  virtual std::shared_ptr<provider_conversation_input::ConversationInputProviding> makeConversationInputProvider()
      const = 0;
  virtual std::shared_ptr<provider_message_rendering::MessageRenderingProviding> makeMessageRenderingProvider()
      const = 0;
  virtual std::shared_ptr<provider_message_rendering::ToolCallRenderingProviding> makeToolCallRenderingProvider()
      const = 0;
  virtual std::shared_ptr<provider_prompt_suggestion::PromptSuggestionProviding> makePromptSuggestionProvider()
      const = 0;
  // Pure virtual like the makers: this base fixes neither the order nor the selection, so a
  // concrete factory has to keep both itself.
  virtual void registerProviders(const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) const = 0;
};

// The agent server's defaults. `dataRootDirectory` is used only for the storage default.
class DefaultProviderFactory final : public ProviderFactory {
 public:
  // Explicit, so that a path does not turn into a factory by implicit conversion. Without an
  // argument the member is nullopt, which is not the same as an empty path: the first holds no
  // value, the second holds a path that names nothing. The argument is taken by value and moved
  // into the member.
  explicit DefaultProviderFactory(std::optional<std::filesystem::path> dataRootDirectory = std::nullopt)
      : dataRootDirectory_(std::move(dataRootDirectory)) {}

  std::shared_ptr<provider_storage::StorageProviding> makeStorageProvider() const override;
  // Without an injected data directory.
  std::shared_ptr<provider_conversation::ConversationManaging> makeConversationManager() const override;
  std::shared_ptr<provider_message::MessageManaging> makeMessageManager() const override;
  // The two managers can come from the makers above, but the agent loop has to be supplied by the
  // caller. The pointers are taken by value, so a caller can move its own in or keep a share by
  // copying.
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
  std::shared_ptr<provider_content_view::ContentViewProviding> makeContentViewProvider() const override;
  std::shared_ptr<provider_chat_section::ChatSectionProviding> makeChatSectionProvider()
      const override;  // without a width store
  std::shared_ptr<provider_docs_view::DocsViewProviding> makeDocsViewProvider() const override;
  std::shared_ptr<provider_menu_bar::MenuBarProviding> makeMenuBarProvider() const override;
  std::shared_ptr<provider_logo::LogoProviding> makeLogoProvider() const override;
  std::shared_ptr<provider_toolbar::ToolbarProviding> makeToolbarProvider() const override;  // every category visible
  std::shared_ptr<provider_root_view::RootViewProviding> makeRootViewProvider() const override;  // KivoRootViewProvider
  std::shared_ptr<provider_activity_bar::ActivityBarProviding> makeActivityBarProvider() const override;
  std::shared_ptr<provider_rail_view::RailViewProviding> makeRailViewProvider()
      const override;  // every category visible
  std::shared_ptr<provider_setting_view::SettingViewProviding> makeSettingViewProvider() const override;
  std::shared_ptr<provider_conversation_input::ConversationInputProviding> makeConversationInputProvider()
      const override;
  std::shared_ptr<provider_message_rendering::MessageRenderingProviding> makeMessageRenderingProvider() const override;
  std::shared_ptr<provider_message_rendering::ToolCallRenderingProviding> makeToolCallRenderingProvider()
      const override;
  std::shared_ptr<provider_prompt_suggestion::PromptSuggestionProviding> makePromptSuggestionProvider() const override;
  void registerProviders(const std::shared_ptr<kernel_core::KernelCoreContainer>& kernel) const override;

 private:
  // The methods are const and do not replace it, so makers called at different times see the same
  // directory.
  std::optional<std::filesystem::path> dataRootDirectory_;
};

}  // namespace kivo::factory_kivo_acp
