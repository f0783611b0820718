#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KitAgentTool/CommandRiskLevel.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "KitAgentTool/ToolCall.hpp"
#include "KitAgentTool/ToolCallResult.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderToolManager/ArrivingTools.hpp"
#include "ProviderToolManager/BatchToolResult.hpp"
#include "ProviderToolManager/ToolAuthorizationDecision.hpp"
#include "ProviderToolManager/ToolCallRecord.hpp"
#include "ProviderToolManager/ToolExecutionPolicy.hpp"
#include "ProviderToolManager/ToolJob.hpp"
#include "ProviderToolManager/ToolManagerEvent.hpp"
#include "ProviderToolManager/ToolManagerObserverHandle.hpp"

namespace kivo::provider_tool_manager {

// The one service through which the system reaches agent tools: plugins register their tools here;
// the agent loops take the tool list from it, run the model's calls through it (at once, in batches
// under a policy, or as background jobs), hand it the user's answers and listen to its events; the
// conversation manager and the message sender report deleted conversations and turns.
//
// The kernel holds one implementation under this type. The start-up registers an in-memory manager
// when none is registered yet; the tool-manager plugin replaces it by unregistering it first and
// then registering its own, so a boot never fails on an already registered manager. Nothing moves
// from the replaced manager to the new one. Callers hold the service only through this interface.
//
// Everything runs on the main actor. No operation fails: a call that cannot run gives a result with
// `isError` true, a lookup that finds nothing an absent value or an empty list. Observers are called
// synchronously on the main actor inside the operation that sends the event; an observation ends
// only through its handle's cancel().
//
// Approvals: a call that a batch stops at for the user is held by the manager (see HeldToolCalls);
// an approval runs a call only when it is held there, once, and otherwise answers the refusal. That
// is why `executeBatch` and `executeApproved` have no default: both belong to the manager that keeps
// the held calls. `executeBatch` stops at the first call that needs the user and sends its events
// (`authorizationRequired`, then `batchCompleted`) before it returns: no manager runs a later call
// of a batch while an earlier one waits.
//
// Names: where other parts of the system describe these operations differently, this header holds:
// the tool list is the method `tools()` (also where it is read like a property); the two lookups and
// the two cancellations that differ only by the kind of UUID are named ...ForTurn / ...ForConversation.
class ToolManagerProviding {
 public:
  using ToolPtr = kit_agent_tool::SuperAgentToolPtr;
  using Observer = std::function<void(const ToolManagerEvent&)>;
  using JobObserver = std::function<void(const ToolJobEvent&)>;
  using UUID = platform::foundation::UUID;
  template <class T>
  using Task = platform::async::Task<T>;

  // The plugin id of tools registered without one.
  static constexpr std::string_view builtInPluginID = "Built-in";

  virtual ~ToolManagerProviding() = default;

  // 0. Every event sent after this call, until the handle's cancel(). Default: observes nothing.
  [[nodiscard]] virtual std::shared_ptr<ToolManagerObserverHandle> addObserver(Observer observer);
  // 1. Every job event sent after this call, until cancel(). Default: observes nothing.
  [[nodiscard]] virtual std::shared_ptr<ToolJobObserverHandle> addJobObserver(JobObserver observer);
  // 2. Submits the calls as background jobs and gives one job per call, in call order; a call that
  //    already has a job in that conversation and turn gets that job back. Nothing when `authorized`
  //    is false. Default: an empty list.
  virtual std::vector<ToolJob> submitJobs(std::vector<kit_agent_tool::ToolCall> calls, bool authorized,
                                          UUID conversationID, std::optional<UUID> turnID);
  // 3. Default: none.
  virtual std::optional<ToolJob> job(const std::string& id) const;
  // 4. The jobs of the turn, oldest first. Default: none.
  virtual std::vector<ToolJob> jobsForTurn(UUID turnID) const;
  // 5. The job made for that call in that conversation and turn (two absent turns match). Default: none.
  virtual std::optional<ToolJob> job(const std::string& toolCallID, UUID conversationID,
                                     std::optional<UUID> turnID) const;
  // 6.-8. Ask jobs to stop; the outcome arrives as job events. Defaults: nothing happens.
  virtual void cancelJob(const std::string& id);
  virtual void cancelJobsForTurn(UUID turnID);
  virtual void cancelJobsForConversation(UUID conversationID);

  // 9. Every registered tool, in the order their names were first registered.
  virtual std::vector<ToolPtr> tools() const = 0;
  // 10. Registers under the tool's name for the plugin; an existing tool of that name is replaced in
  //     place and now belongs to this plugin. Sends `toolsChanged`.
  virtual void registerTool(ToolPtr tool, const std::string& pluginID) = 0;
  // 11. Removes the tool of that name (a plugin left without tools disappears). Sends `toolsChanged`.
  virtual void unregisterTool(const std::string& name) = 0;
  // 12. The tools grouped by the plugin that registered each last, plugins in registration order.
  virtual std::vector<std::pair<std::string, std::vector<ToolPtr>>> toolsByPlugin() const = 0;
  // 13. The tool registered under exactly that name.
  virtual ToolPtr tool(const std::string& name) const = 0;
  // 14. The tool's summary of the call, trimmed; none when blank or when it cannot be made.
  virtual std::optional<std::string> displayDescription(const kit_agent_tool::ToolCall& call) const = 0;
  // 15. The tool's risk for the call; none when the tool is unknown or the arguments undecodable.
  virtual std::optional<kit_agent_tool::CommandRiskLevel> riskLevel(const kit_agent_tool::ToolCall& call) const = 0;
  // 16. Default: `requiresUserApproval` for a `high` or absent risk level, `autoApproved` otherwise.
  virtual ToolAuthorizationDecision authorizationDecision(const kit_agent_tool::ToolCall& call,
                                                          UUID conversationID) const;

  // 17. Runs the call now, without an approval step.
  virtual Task<kit_agent_tool::ToolCallResult> execute(kit_agent_tool::ToolCall call, UUID conversationID,
                                                       std::optional<UUID> turnID) = 0;
  // 18. A call the user approved (its state becomes `userApproved`): the known result when it already
  //     ran; else, when the manager holds exactly this call, its run; else the refusal "User rejected
  //     the tool execution request.". Sends `authorizedCompleted`.
  virtual Task<kit_agent_tool::ToolCallResult> executeApproved(kit_agent_tool::ToolCall call, UUID conversationID,
                                                               std::optional<UUID> turnID) = 0;
  // 19. Answers a call the user refused without running it (its state becomes `userRejected`).
  //     Default: a one-call `blockAll` batch; its reason, else "Tool execution was rejected by the user."
  virtual Task<kit_agent_tool::ToolCallResult> reject(kit_agent_tool::ToolCall call, UUID conversationID,
                                                      std::optional<UUID> turnID);
  // 20. Turns the user's answer to a held call into the call's result. Default, through the manager's
  //     own operations:
  //     1. a registered tool with decodable arguments is asked first (approvalOverride): `reexecute`
  //        goes to executeApproved, `reject` gives an error result with its reason;
  //     2. a call that needs the user's approval (authorizationDecision; a call without a risk level
  //        counts as high) runs through executeApproved on an approving answer (isApprovingAnswer),
  //        anything else gives "User rejected the tool execution request.";
  //     3. a blocked call gives an error result with the reason;
  //     4. any other call takes the answer, exactly as given, as its successful result when it
  //        finished with a question to the user (its known result awaits the user's response), and
  //        is refused otherwise.
  //     It sends no event of its own.
  virtual Task<kit_agent_tool::ToolCallResult> resolveApproval(std::string answer, kit_agent_tool::ToolCall call,
                                                               UUID conversationID, std::optional<UUID> turnID);
  // 21. Handles the calls of one model reply in order under the policy and gives one result per call
  //     it reached: blocked under `blockAll`, run under `autoExecute`, and under
  //     `requireApprovalForHighRisk` run unless its risk is high or unknown; such a call is held, gets
  //     `authorizationRequired` and a `needsUserResponse` question, and ends the batch. Sends
  //     `batchCompleted` with every call passed in before it returns.
  virtual Task<std::vector<BatchToolResult>> executeBatch(std::vector<kit_agent_tool::ToolCall> calls,
                                                          ToolExecutionPolicy policy, UUID conversationID,
                                                          std::optional<UUID> turnID) = 0;
  // 22. The jobs of the conversation, oldest first, equal times by id. Default: none.
  virtual std::vector<ToolJob> jobsForConversation(UUID conversationID) const;
  // 23. The recorded calls of the turn.
  virtual Task<std::vector<ToolCallRecord>> toolCallRecords(UUID turnID) = 0;
  // 24. Default: toolCallRecords(turnID) per id, in list order, joined.
  virtual Task<std::vector<ToolCallRecord>> toolCallRecords(std::vector<UUID> turnIDs);
  // 25. The latest known result of any call with that id.
  virtual Task<std::optional<kit_agent_tool::ToolCallResult>> latestResult(std::string toolCallID) = 0;
  // 26. The known result of that call in that conversation and turn.
  virtual Task<std::optional<kit_agent_tool::ToolCallResult>> cachedResult(std::string toolCallID, UUID conversationID,
                                                                           std::optional<UUID> turnID) = 0;
  // 27. The conversation is gone: its results and records are forgotten, it gets no further runs.
  virtual Task<void> conversationDeleted(UUID conversationID) = 0;
  // 28. Those turns of the conversation are gone: their results and records are forgotten.
  virtual Task<void> turnsDeleted(std::vector<UUID> turnIDs, UUID conversationID) = 0;
  // 29. Tools a plugin registers some time after boot (those of the servers it connects): `wait`
  //     ends once they are registered or will not come, within the plugin's own bound, and early
  //     when the awaiting task is cancelled; while it waits it reports what it waits for
  //     (ArrivalReport). Replaces the plugin's earlier wait; an empty function removes it.
  //     Default: nothing is kept.
  virtual void setArrivingTools(const std::string& pluginID, ArrivalWait wait);
  // 30. Ends once every plugin's wait has ended (at once without any), telling observers of the
  //     conversation's wait with `toolsArriving` events while any of them reports something it
  //     waits for. The agent loop awaits it before a turn's first model request, so that tools
  //     still on their way are offered. Default: at once.
  virtual Task<void> arrivingTools(UUID conversationID);

  // An answer that approves a held call: after trimming white space and line breaks at both ends and
  // lower-casing, exactly one of "允许", "同意", "是", "allow", "approve", "approved", "yes".
  static bool isApprovingAnswer(std::string_view answer);
  // The refusal a held call gets for any answer but an approval, and an approval that finds no held
  // call.
  static constexpr std::string_view userRejectedRequest = "User rejected the tool execution request.";

  // Conveniences for every manager.
  void registerBuiltInTool(ToolPtr tool) { registerTool(std::move(tool), std::string(builtInPluginID)); }
  void unregisterAllTools();
  Task<kit_agent_tool::ToolCallResult> executeWithoutTurn(kit_agent_tool::ToolCall call, UUID conversationID);
};

}  // namespace kivo::provider_tool_manager
