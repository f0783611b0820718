#pragma once

#include <set>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Foundation/RecencyOrder.hpp"
#include "PluginConversationState/ConversationStateProvider.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_conversation_state {

// Follows the tool manager into the conversation's snapshot. Tool-call events set the tool state,
// the authorization state and the activity around calls and batches, and remember the turn of an
// outstanding approval request. Job events rebuild the job activity of the conversation's current
// turn from a table of that turn's jobs (emptied when a job of another turn arrives; a job of a
// turn older than the snapshot's is ignored). The tables of the keptJobTables conversations with a
// job event last are kept; an older one is dropped once none of its jobs runs, its loop is neither
// running nor suspended and no approval of it is outstanding (a later job starts a table afresh).
class ToolManagerStateObserver final : public logging_kit::SuperLog<ToolManagerStateObserver> {
 public:
  using UUID = platform::foundation::UUID;

  // Subscribes to the call events, then to the job events; both hold the observer weakly.
  static std::shared_ptr<ToolManagerStateObserver> make(provider_tool_manager::ToolManagerProviding& toolManager,
                                                        std::shared_ptr<ConversationStateProvider> provider);

  explicit ToolManagerStateObserver(std::shared_ptr<ConversationStateProvider> provider)
      : provider_(std::move(provider)) {}

  void process(const provider_tool_manager::ToolManagerEvent& event);
  void processJobEvent(const provider_tool_manager::ToolJobEvent& event);
  void apply(const provider_tool_manager::ToolJob& job);
  bool hasPendingAuthorization(const provider_tool_manager::ToolJob& job) const;
  // Drops everything kept for a deleted conversation.
  void forgetConversation(UUID conversationID);
  // Ends both subscriptions; the tables stay.
  void stop();

  std::size_t trackedConversationCount() const;

  static constexpr std::size_t keptJobTables = 64;

 private:
  std::shared_ptr<ConversationStateProvider> provider_;
  std::shared_ptr<provider_tool_manager::ToolManagerObserverHandle> handle_;
  std::shared_ptr<provider_tool_manager::ToolJobObserverHandle> jobHandle_;
  // What the activity needs of one job of the current turn.
  struct TrackedJob {
    provider_tool_manager::ToolJobStatus status;
    platform::foundation::Date updatedAt;
    platform::foundation::Date createdAt;
    std::string title;  // the call's display description, else its name
  };
  // Newest change first, then newest creation, then id.
  struct Recency {
    platform::foundation::Date updatedAt;
    platform::foundation::Date createdAt;
    std::string id;
    bool operator<(const Recency& other) const;
  };
  // The jobs of a conversation's current turn, kept in recency order as they change, so that one
  // job event costs the same however many jobs the turn has.
  struct TurnJobs {
    std::unordered_map<std::string, TrackedJob> byID;
    std::set<Recency> all;
    std::set<Recency> unfinished;
    std::size_t waitingForUser = 0;
    void clear();
    void forget(const std::string& id);
    void put(const provider_tool_manager::ToolJob& job);
  };
  std::unordered_map<UUID, TurnJobs> jobsByConversation_;
  std::unordered_map<UUID, std::optional<UUID>> turnByConversation_;
  std::unordered_map<UUID, std::optional<UUID>> authorizationTurnByConversation_;
  // The conversations with a job table, by their latest job event.
  platform::foundation::RecencyOrder<UUID> jobTableOrder_;

  // Drops the oldest tables beyond keptJobTables that nothing looks at any more.
  void dropIdleJobTables();
};

}  // namespace kivo::plugin_conversation_state
