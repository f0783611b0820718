#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "PluginLLMContext/ContextToolbarState.hpp"
#include "ProviderConversation/ConversationObserverHandles.hpp"

namespace kivo::provider_conversation {
class ConversationManaging;
}
namespace kivo::provider_llm_context {
class AuxiliaryUsageLedger;
}
namespace kivo::platform::log {
class Logger;
}

namespace kivo::plugin_llm_context {

class LLMContextProvider;

// Refreshes a conversation's summaries in the background after each completed turn.
class LLMContextTurnFinishedHook {
 public:
  explicit LLMContextTurnFinishedHook(std::weak_ptr<LLMContextProvider> provider) : provider(std::move(provider)) {}
  void turnFinished(platform::foundation::UUID conversationID) const;

  std::weak_ptr<LLMContextProvider> provider;
};

// Drops the context data of every deleted conversation: the provider's state, its stored blocks
// and summary, its usage entries and its restored block files.
class LLMContextConversationDeletionObserver
    : public std::enable_shared_from_this<LLMContextConversationDeletionObserver> {
 public:
  static std::shared_ptr<LLMContextConversationDeletionObserver> make(
      provider_conversation::ConversationManaging& conversations, std::weak_ptr<LLMContextProvider> provider,
      std::weak_ptr<provider_llm_context::AuxiliaryUsageLedger> ledger,
      std::optional<std::filesystem::path> decompressDirectory);
  void cancel();

 private:
  LLMContextConversationDeletionObserver() = default;
  void conversationDeleted(platform::foundation::UUID conversationID);

  std::shared_ptr<provider_conversation::ConversationObserverHandle> handle_;
  platform::async::TaskHandle<void> pendingDeletion_;
  std::weak_ptr<LLMContextProvider> provider_;
  std::weak_ptr<provider_llm_context::AuxiliaryUsageLedger> ledger_;
  std::optional<std::filesystem::path> decompressDirectory_;
};

// Puts the context service into the kernel: the stores in its data directory (each kept in memory
// when it cannot be opened), the usage ledger and the context provider in place of the in-memory
// defaults, the context button of the chat toolbar with the state it follows, the context tools,
// the refresh after each completed turn and the clean-up of deleted conversations. Without the chat
// section, message, conversation or LLM service it logs one error and offers nothing; a missing
// optional service makes it run with less. It never fails the boot.
class LLMContextPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<LLMContextPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.llm-context";
  static constexpr int pluginOrder = 8;
  static std::string emoji() { return "🧠"; }
  static kernel_core::PluginMetadata pluginMetadata();
  // The plugin's logger (category "LLMContextPlugin"); the context popover's export logs there too.
  static const platform::log::Logger& logger();
  // The restored block files, below the plugin's data directory.
  static constexpr const char* decompressDirectoryName = "decompressed";
  // The context button's bar item: the plugin id followed by this.
  static constexpr const char* toolbarItemSuffix = ".context-toolbar-button";

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override { return pluginMetadata(); }

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  const std::shared_ptr<LLMContextProvider>& provider() const noexcept { return provider_; }
  // Made with the plugin and kept for its life; the toolbar observer feeds it from boot to shutdown.
  const std::shared_ptr<ContextToolbarState>& toolbarState() const noexcept { return toolbarState_; }

 private:
  std::shared_ptr<LLMContextProvider> provider_;
  const std::shared_ptr<ContextToolbarState> toolbarState_ = std::make_shared<ContextToolbarState>();
  std::shared_ptr<ContextToolbarObserver> toolbarObserver_;
  std::shared_ptr<LLMContextTurnFinishedHook> turnFinishedHook_;
  std::shared_ptr<LLMContextConversationDeletionObserver> deletionObserver_;
  bool registeredTools_ = false;
};

}  // namespace kivo::plugin_llm_context
