#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"
#include "ProviderToolManager/HeldToolCalls.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"
#include "ProviderToolManager/ToolRegistry.hpp"

namespace kivo::provider_tool_manager {

// The handle addObserver returns: the first cancel() runs the cancellation, later ones do nothing.
// Releasing the handle without cancel() leaves the observation in place.
using DefaultToolManagerObserverHandle = platform::observation::CancelOnceHandle;

// The in-memory tool manager the start-up registers, and the tool manager of every host that runs
// without the tool-manager plugin. It keeps the registry of tools, runs each call to its end inside
// the caller's task (no jobs: the job operations keep the interface's empty defaults), caches every
// result by conversation, turn and call id, records finished and refused calls in the history store
// when it has one, and tells observers synchronously.
//
// A call a batch stops at is held: executeApproved runs it once (a call that already ran gives its
// known result), reject and a refusing answer drop it and record the refusal, and an approval of a
// call that is not held is refused.
//
// Main actor only. While a tool runs, other operations may run in between; a conversation deleted
// meanwhile gets no cache entry.
class DefaultToolManagerProviding final : public ToolManagerProviding,
                                          public logging_kit::SuperLog<DefaultToolManagerProviding> {
 public:
  static std::string emoji() { return "🛠️"; }

  DefaultToolManagerProviding();

  // The history store; absent until the start-up attaches one. Attaching a store that is not the
  // current one starts its flush loop (from a task of its own); the previous store is left as it is.
  const std::shared_ptr<ToolCallRecordStore>& recordStore() const noexcept { return recordStore_; }
  void setRecordStore(std::shared_ptr<ToolCallRecordStore> store);

  [[nodiscard]] std::shared_ptr<ToolManagerObserverHandle> addObserver(Observer observer) override;

  std::vector<ToolPtr> tools() const override;
  void registerTool(ToolPtr tool, const std::string& pluginID) override;
  void unregisterTool(const std::string& name) override;
  std::vector<std::pair<std::string, std::vector<ToolPtr>>> toolsByPlugin() const override;
  ToolPtr tool(const std::string& name) const override;
  std::optional<std::string> displayDescription(const kit_agent_tool::ToolCall& call) const override;
  std::optional<kit_agent_tool::CommandRiskLevel> riskLevel(const kit_agent_tool::ToolCall& call) const override;

  Task<kit_agent_tool::ToolCallResult> execute(kit_agent_tool::ToolCall call, UUID conversationID,
                                               std::optional<UUID> turnID) override;
  Task<kit_agent_tool::ToolCallResult> executeApproved(kit_agent_tool::ToolCall call, UUID conversationID,
                                                       std::optional<UUID> turnID) override;
  Task<kit_agent_tool::ToolCallResult> reject(kit_agent_tool::ToolCall call, UUID conversationID,
                                              std::optional<UUID> turnID) override;
  // The contract's answer rule; a held call that the answer did not run is refused for good: it
  // leaves the held calls and its refusal is recorded.
  Task<kit_agent_tool::ToolCallResult> resolveApproval(std::string answer, kit_agent_tool::ToolCall call,
                                                       UUID conversationID, std::optional<UUID> turnID) override;
  Task<std::vector<BatchToolResult>> executeBatch(std::vector<kit_agent_tool::ToolCall> calls,
                                                  ToolExecutionPolicy policy, UUID conversationID,
                                                  std::optional<UUID> turnID) override;

  Task<std::vector<ToolCallRecord>> toolCallRecords(UUID turnID) override;
  Task<std::vector<ToolCallRecord>> toolCallRecords(std::vector<UUID> turnIDs) override;
  Task<std::optional<kit_agent_tool::ToolCallResult>> latestResult(std::string toolCallID) override;
  Task<std::optional<kit_agent_tool::ToolCallResult>> cachedResult(std::string toolCallID, UUID conversationID,
                                                                   std::optional<UUID> turnID) override;
  Task<void> conversationDeleted(UUID conversationID) override;
  Task<void> turnsDeleted(std::vector<UUID> turnIDs, UUID conversationID) override;
  void setArrivingTools(const std::string& pluginID, ArrivalWait wait) override {
    registry_.setArrivalWait(pluginID, std::move(wait));
  }
  Task<void> arrivingTools(UUID conversationID) override;

  // "<conversation>|<turn or nil>|<call id>", the UUIDs in upper-case text.
  static std::string cacheKey(UUID conversationID, const std::optional<UUID>& turnID, const std::string& toolCallID);

 private:
  using ObserverTable = std::unordered_map<UUID, Observer>;

  void sendEvent(const ToolManagerEvent& event) const;
  static void sendEvent(const ObserverTable& observers, const ToolManagerEvent& event);
  void writeCache(const std::string& toolCallID, UUID conversationID, const std::optional<UUID>& turnID,
                  const kit_agent_tool::ToolCallResult& result);
  void startRecording(ToolCallRecordStore::Entry entry, const kit_agent_tool::ToolCallResult& result) const;
  // Records a held call the user refused; it never ran.
  void recordRefusal(const kit_agent_tool::ToolCall& call, UUID conversationID, const std::optional<UUID>& turnID,
                     const kit_agent_tool::ToolCallResult& result) const;
  void pruneLatestResultCacheKeys();

  std::shared_ptr<ToolCallRecordStore> recordStore_;
  ToolRegistry registry_;
  std::unordered_map<std::string, kit_agent_tool::ToolCallResult> resultCache_;
  std::unordered_map<std::string, UUID> resultCacheConversationIDs_;
  std::unordered_map<std::string, std::string> latestResultCacheKeys_;
  std::unordered_set<UUID> deletedConversationIDs_;
  HeldToolCalls heldCalls_;
  // Shared with the observer handles, which hold it weakly: a handle outliving the manager does nothing.
  std::shared_ptr<ObserverTable> toolManagerObservers_;
};

}  // namespace kivo::provider_tool_manager
