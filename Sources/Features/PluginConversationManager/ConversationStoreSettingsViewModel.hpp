#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Platform/Async/Spawn.hpp"
#include "PluginConversationManager/ConversationStoreCapability.hpp"

namespace kivo::plugin_conversation_manager {

// The state behind the conversation store's read-only settings page: the stored conversations newest
// first, forty at a time, their total, the conversations created on each of the last 14 days, the
// message count of every listed conversation and the latest messages of the selected one. Main actor
// only; it writes nothing.
//
// Consistency at the waits: one reload runs at a time and every request made meanwhile folds into one
// follow-up; one further page at a time and none during a reload; reloads and further pages drop
// results that raced with a change of the list (its length or last conversation).
class ConversationStoreSettingsViewModel : public std::enable_shared_from_this<ConversationStoreSettingsViewModel> {
 public:
  using UUID = platform::foundation::UUID;
  using ConversationSummary = provider_conversation::ConversationSummary;

  // The published properties; every assignment of one is announced to the change handler.
  enum class Property {
    conversations,
    totalConversationCount,
    isLoadingConversations,
    isLoadingMoreConversations,
    hasMoreConversations,
    dailyCountSeries,
    messageCounts,
    messagesForSelected,
    selectedConversationID,
    isMigrationActive,
  };

  static constexpr std::size_t conversationPageSize = 40;
  static constexpr std::size_t messageDisplayLimit = 40;
  static constexpr int dailySeriesDays = 14;

  static std::shared_ptr<ConversationStoreSettingsViewModel> make(
      std::shared_ptr<ConversationStoreCapability> capability);
  explicit ConversationStoreSettingsViewModel(std::shared_ptr<ConversationStoreCapability> capability);

  // The page's subscription to the published properties.
  void setChangeHandler(std::function<void(Property)> handler) { changeHandler_ = std::move(handler); }

  const std::vector<ConversationSummary>& conversations() const noexcept { return conversations_; }
  std::optional<std::int64_t> totalConversationCount() const noexcept { return totalConversationCount_; }
  bool isLoadingConversations() const noexcept { return isLoadingConversations_; }
  bool isLoadingMoreConversations() const noexcept { return isLoadingMoreConversations_; }
  bool hasMoreConversations() const noexcept { return hasMoreConversations_; }
  const provider_conversation::ConversationDailyCountSeries& dailyCountSeries() const noexcept {
    return dailyCountSeries_;
  }
  const std::map<UUID, std::int64_t>& messageCounts() const noexcept { return messageCounts_; }
  const std::vector<provider_message::Message>& messagesForSelected() const noexcept { return messagesForSelected_; }
  std::optional<UUID> selectedConversationID() const noexcept { return selectedConversationID_; }
  bool isMigrationActive() const noexcept { return isMigrationActive_; }
  bool didSeedSelection() const noexcept { return didSeedSelection_; }
  bool isReloading() const noexcept { return isReloading_; }
  bool pendingReload() const noexcept { return pendingReload_; }
  bool isSettingsVisible() const noexcept { return isSettingsVisible_; }
  const std::set<UUID>& pendingCountRefreshIDs() const noexcept { return pendingCountRefreshIDs_; }
  const std::shared_ptr<ConversationStoreCapability>& capability() const noexcept { return capability_; }

  // Derived: the loaded conversation that is selected, and the ids of the loaded ones in order.
  std::optional<ConversationSummary> selectedConversation() const;
  std::vector<UUID> conversationIDs() const;

  // What the page does: the user picks a conversation; the page comes on screen or leaves it.
  void selectConversation(std::optional<UUID> id);
  void seedSelectionIfNeeded();
  void setSettingsVisible(bool visible);
  platform::async::Task<void> loadOnAppear();
  platform::async::Task<void> loadMessagesForSelected();
  void reconcileSelection();
  platform::async::Task<void> loadMoreConversations();

  // What the observer hands over.
  void handleConversationEvent(const provider_conversation::ConversationEvent& event);
  void handleMessageChange(const provider_message::MessageChange& change);
  void setMigrationActive(bool active);
  void setPendingReload() { pendingReload_ = true; }

  platform::async::Task<void> reload(bool resetting);
  // Starts a task that runs a reload without resetting.
  void startReload();

 private:
  platform::async::Task<std::vector<ConversationSummary>> loadPages(std::vector<ConversationSummary> first,
                                                                    std::size_t target);
  platform::async::Task<void> refreshLoadedConversations();
  void refreshConversation(UUID id);
  void loadMessageCounts(const std::vector<ConversationSummary>& summaries);
  // After a reload: the counts (and waiting recounts) of conversations no longer listed go; one
  // listed again is counted afresh.
  void dropUnlistedMessageCounts();
  void scheduleCountRefresh();
  void flushPendingCountRefresh();
  void replaceLoaded(const ConversationSummary& summary);
  void setSelected(std::optional<UUID> id);
  void announce(Property property);

  std::vector<ConversationSummary> conversations_;
  std::optional<std::int64_t> totalConversationCount_;
  bool isLoadingConversations_ = true;
  bool isLoadingMoreConversations_ = false;
  bool hasMoreConversations_ = true;
  provider_conversation::ConversationDailyCountSeries dailyCountSeries_;
  std::map<UUID, std::int64_t> messageCounts_;
  std::vector<provider_message::Message> messagesForSelected_;
  std::optional<UUID> selectedConversationID_;
  bool isMigrationActive_ = false;

  std::shared_ptr<ConversationStoreCapability> capability_;
  bool didSeedSelection_ = false;
  bool isReloading_ = false;
  bool pendingReload_ = false;
  platform::async::TaskHandle<void> messageRefreshTask_;
  bool isSettingsVisible_ = false;
  platform::async::TaskHandle<void> countRefreshTask_;
  std::set<UUID> pendingCountRefreshIDs_;
  std::function<void(Property)> changeHandler_;
};

}  // namespace kivo::plugin_conversation_manager
