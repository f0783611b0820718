#pragma once

#include <memory>
#include <optional>

#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginConversationManager/ConversationMigrationProgressStore.hpp"
#include "PluginConversationManager/ConversationStoreCapability.hpp"
#include "PluginConversationManager/ConversationStoreSettingsViewModel.hpp"

namespace kivo::plugin_conversation_manager {

// Feeds the settings model: conversation events, message changes and the phase of the legacy
// import each become work for it. It never keeps the model alive, and its callbacks do nothing once
// it or the model is gone. Main actor only.
class ConversationStoreObserver : public logging_kit::SuperLog<ConversationStoreObserver>,
                                  public std::enable_shared_from_this<ConversationStoreObserver> {
 public:
  // Subscribes at once: conversation events, message changes, then the import phase (whose current
  // value arrives at once).
  static std::shared_ptr<ConversationStoreObserver> make(
      std::shared_ptr<ConversationStoreCapability> capability,
      const std::shared_ptr<ConversationStoreSettingsViewModel>& viewModel,
      std::shared_ptr<ConversationMigrationProgressStore> migrationProgress);

  ConversationStoreObserver(std::shared_ptr<ConversationStoreCapability> capability,
                            const std::shared_ptr<ConversationStoreSettingsViewModel>& viewModel,
                            std::shared_ptr<ConversationMigrationProgressStore> migrationProgress);

  // Ends all three subscriptions and lets go of the progress store and the model.
  void stop();

  std::shared_ptr<ConversationStoreSettingsViewModel> viewModel() const { return viewModel_.lock(); }

  void handleMigrationPhase(ConversationMigrationProgressStore::Phase phase);

 private:
  void subscribe();

  std::shared_ptr<ConversationStoreCapability> capability_;
  std::weak_ptr<ConversationStoreSettingsViewModel> viewModel_;
  std::shared_ptr<provider_conversation::ConversationObserverHandle> conversationHandle_;
  std::shared_ptr<provider_message::MessageChangeObserverHandle> messageChangeHandle_;
  std::shared_ptr<ConversationMigrationProgressStore> migrationProgress_;
  std::optional<ConversationMigrationProgressStore::Subscription> migrationCancellable_;
};

}  // namespace kivo::plugin_conversation_manager
