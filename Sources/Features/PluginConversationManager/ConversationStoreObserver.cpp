/*
 * Relays three event sources to the settings model through weak references. Construction only
 * stores the collaborators; subscribing follows as a second step. Each callback locks the observer
 * and then the model, and drops the event if either is gone. When the import phase is anything but
 * running, a spawned task starts a reload or marks one as pending.
 */
#include "PluginConversationManager/ConversationStoreObserver.hpp"

#include "Platform/Async/Spawn.hpp"

namespace kivo::plugin_conversation_manager {

using Phase = ConversationMigrationProgressStore::Phase;

std::shared_ptr<ConversationStoreObserver> ConversationStoreObserver::make(
    std::shared_ptr<ConversationStoreCapability> capability,
    const std::shared_ptr<ConversationStoreSettingsViewModel>& viewModel,
    std::shared_ptr<ConversationMigrationProgressStore> migrationProgress) {
  auto observer =
      std::make_shared<ConversationStoreObserver>(std::move(capability), viewModel, std::move(migrationProgress));
  // Subscribing has to wait until a shared_ptr owns the observer: inside the constructor
  // weak_from_this would give an empty pointer, and the callbacks would then do nothing.
  observer->subscribe();
  return observer;
}

ConversationStoreObserver::ConversationStoreObserver(
    std::shared_ptr<ConversationStoreCapability> capability,
    const std::shared_ptr<ConversationStoreSettingsViewModel>& viewModel,
    std::shared_ptr<ConversationMigrationProgressStore> migrationProgress)
    : capability_(std::move(capability)), viewModel_(viewModel), migrationProgress_(std::move(migrationProgress)) {}

void ConversationStoreObserver::subscribe() {
  std::weak_ptr<ConversationStoreObserver> weak = weak_from_this();
  conversationHandle_ =
      capability_->observeConversations([weak](const provider_conversation::ConversationEvent& event) {
        auto self = weak.lock();
        if (auto model = self ? self->viewModel_.lock() : nullptr) model->handleConversationEvent(event);
      });
  messageChangeHandle_ = capability_->observeMessageChanges([weak](const provider_message::MessageChange& change) {
    auto self = weak.lock();
    if (auto model = self ? self->viewModel_.lock() : nullptr) model->handleMessageChange(change);
  });
  if (migrationProgress_) {
    migrationCancellable_ = migrationProgress_->observePhase([weak](Phase phase) {
      if (auto self = weak.lock()) self->handleMigrationPhase(phase);
    });
  }
}

void ConversationStoreObserver::handleMigrationPhase(Phase phase) {
  if (auto model = viewModel_.lock()) model->setMigrationActive(phase == Phase::running);
  // Each phase other than running leads to a reload, including the value delivered on subscribing.
  if (phase == Phase::running) return;
  platform::async::spawn([weak = weak_from_this()]() -> platform::async::Task<void> {
    auto self = weak.lock();
    auto model = self ? self->viewModel_.lock() : nullptr;
    if (!model) co_return;
    // A reload already under way may have read the store before the import ended, so another is
    // marked as pending instead of being started beside it.
    if (model->isReloading()) {
      model->setPendingReload();
    } else {
      model->startReload();
    }
  });
}

void ConversationStoreObserver::stop() {
  if (conversationHandle_) conversationHandle_->cancel();
  conversationHandle_.reset();
  if (messageChangeHandle_) messageChangeHandle_->cancel();
  messageChangeHandle_.reset();
  if (migrationCancellable_) migrationCancellable_->cancel();
  migrationCancellable_.reset();
  migrationProgress_.reset();
  // With the model released, a reload task that was spawned but has not yet run ends at its null
  // check.
  viewModel_.reset();
}

}  // namespace kivo::plugin_conversation_manager
