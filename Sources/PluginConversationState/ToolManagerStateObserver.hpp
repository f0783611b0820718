#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginConversationState/ConversationStateProvider.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_conversation_state {

// Follows the tool manager into the conversation's snapshot. Tool-call events set the tool state,
// the authorization state and the activity around calls and batches, and remember the turn of an
// outstanding approval request. Job events rebuild the job activity of the conversation's current
// turn from a table of that turn's jobs (emptied when a job of another turn arrives; a job of a
// turn older than the snapshot's is ignored).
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

 private:
  std::shared_ptr<ConversationStateProvider> provider_;
  std::shared_ptr<provider_tool_manager::ToolManagerObserverHandle> handle_;
  std::shared_ptr<provider_tool_manager::ToolJobObserverHandle> jobHandle_;
  std::unordered_map<UUID, std::map<std::string, provider_tool_manager::ToolJob>> jobsByConversation_;
  std::unordered_map<UUID, std::optional<UUID>> turnByConversation_;
  std::unordered_map<UUID, std::optional<UUID>> authorizationTurnByConversation_;
};

}  // namespace kivo::plugin_conversation_state
