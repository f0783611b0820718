#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "PluginACP/ACPAdapterProtocols.hpp"
#include "PluginACP/ACPClientRequester.hpp"
#include "PluginACP/ACPSessionManager.hpp"
#include "PluginACP/ACPStreamingBridge.hpp"
#include "ProviderACP/ACPMessage.hpp"
#include "ProviderACP/ACPRequestPermission.hpp"
#include "ProviderACP/ACPSessionId.hpp"
#include "ProviderACP/ContentBlock.hpp"
#include "ProviderACP/JSONValue.hpp"
#include "ProviderACP/SessionUpdate.hpp"
#include "ProviderACP/ToolCallUpdate.hpp"
#include "ProviderAgentLoop/AgentLoopEvent.hpp"
#include "ProviderAgentLoop/AgentLoopRetryLifecycleProviding.hpp"
#include "ProviderAgentLoop/AgentLoopSuspension.hpp"
#include "ProviderMessage/MessageToolCall.hpp"

namespace kivo::plugin_acp {

// Runs the prompts of ACP sessions: each accepted "session/prompt" becomes one agent-loop turn of
// the session's conversation and is answered exactly once, when the turn is over, with its stop
// reason. While the turn runs it reports the streamed reply text and the tool calls as
// "session/update" notifications, turns suspensions into "session/request_permission" requests
// (or, for free-text questions, into reply text and a graceful stop), and ends a turn that never
// shows model progress within `turnStartTimeout`.
//
// The editor sees each tool call as it goes: "pending" when it is announced, "in_progress" when it
// starts running (or is allowed), and "completed" or "failed" with its result as soon as that result
// is stored, so before the model is asked again and in the order the calls end. The end of the
// prompt reports only the calls not reported yet. A refused prompt (stop reason "refusal") is taken
// out of the conversation with everything after it, as the client drops it from its view: it is no
// part of the next prompt.
//
// Every way a prompt can end (the runner's outcome, the agent loop's terminal events, the retry
// service giving up, "session/cancel", the watchdog) goes through finishTurn, which marks the
// prompt finalized before anything else, so only the first of them answers. Delayed finishes, the
// runner and the watchdog carry the generation of the prompt they were made for and leave any
// later prompt of the session alone; a cancelled watchdog does nothing.
//
// Everything runs on the main actor; the tasks it starts hold the coordinator weakly.
class ACPTurnCoordinator : public std::enable_shared_from_this<ACPTurnCoordinator> {
 public:
  using UUID = platform::foundation::UUID;
  using SessionID = provider_acp::ACPSessionId;
  using SendCallback = std::function<void(const provider_acp::ACPMessage&)>;

  // The running prompt of a session.
  struct ActiveTurn {
    SessionID sessionID;
    provider_acp::JSONValue requestID;  // answered unchanged
    UUID conversationID;
    bool finalized = false;  // the answer is being produced; never reset
    bool hasLLMProgress = false;
    std::optional<UUID> turnID;    // from the latest `started` of the conversation
    std::uint64_t generation = 0;  // which accepted prompt this is (counts up per coordinator)
    UUID userMessageID;            // the prompt's own message, stored when the prompt was accepted
    // The reply text sent so far: the streaming row it came from, and whether it ends inside a line.
    // Text of another row (a later request of the turn, or a request sent again after a failure)
    // and the failure text start a paragraph of their own after text that ends inside a line.
    std::optional<UUID> replyRowID;
    bool replyEndsInsideLine = false;
    // The tool-call note that shows the prompt's first request waiting for tools still on their
    // way, while it waits.
    std::optional<std::string> arrivalNoteID;
  };

  struct ToolCallKey {
    SessionID sessionID;
    std::string toolCallID;
    friend bool operator==(const ToolCallKey&, const ToolCallKey&) = default;
  };
  struct ToolCallKeyHash {
    std::size_t operator()(const ToolCallKey& key) const noexcept;
  };

  // What was announced of a tool call, and what the editor was told of it since.
  struct ToolCallMetadata {
    std::string name;
    provider_acp::ToolKind kind = provider_acp::ToolKind::other;
    std::string title;
    std::optional<provider_acp::JSONValue> rawInput;
    bool shownRunning = false;  // "in_progress" was sent
    bool ended = false;         // its final status was sent
  };

  // What of the conversation the end of a prompt reports. With the turn id of the prompt: the
  // assistant messages of that turn. Without one (no `started` reached the prompt): only the
  // assistant messages stored after the prompt's own message and, of their tool calls, only those
  // announced during the prompt; earlier turns of the conversation are not this prompt's to report.
  struct PromptOutputScope {
    std::optional<UUID> turnID;
    UUID userMessageID;
    std::unordered_set<std::string> announcedToolCallIDs;
    std::unordered_set<std::string> endedToolCallIDs;  // announced and already reported ended
  };

  // The options of one permission request and the answer each gives the agent loop.
  struct PermissionOptions {
    std::vector<provider_acp::ACPPermissionOption> options;
    std::map<std::string, std::string> answersByOptionID;
  };

  // Subscribes to the agent loop, to the retry service when there is one, and to the bridge's
  // callbacks when there is a bridge. `turnStartTimeout` defaults to KIVO_ACP_TURN_TIMEOUT, else 45.
  static std::shared_ptr<ACPTurnCoordinator> make(
      std::shared_ptr<ACPTurnRunning> agentLoop, std::shared_ptr<ACPMessageReading> messages,
      std::shared_ptr<ACPSessionManager> sessions, std::shared_ptr<ACPClientRequester> requester,
      std::shared_ptr<ACPStreamingBridge> streaming,
      std::shared_ptr<provider_agent_loop::AgentLoopRetryLifecycleProviding> retryLifecycle, SendCallback onSend,
      std::optional<double> turnStartTimeout = std::nullopt);

  // Announces the calls the tool runtime takes on as their jobs are made, titles the calls
  // announced with the tools' summaries of them, and shows the waits for arriving tools.
  void useToolRuntime(std::shared_ptr<ACPToolRuntime> tools);

  // --- The protocol handler's operations ---------------------------------------------------------

  // Starts the prompt and gives none (the request is answered when the turn ends), or refuses it
  // with the text of the -32602 error: "Unknown session: <id>", "Prompt must contain text
  // content", "Session already has an active turn: <id>".
  std::optional<std::string> startPrompt(const SessionID& sessionID, const provider_acp::JSONValue& requestID,
                                         const std::vector<provider_acp::ContentBlock>& prompt);
  // "session/cancel": stops the session's permission request, runner, retry and agent-loop turn;
  // the running prompt is then answered "cancelled". Without a running prompt nothing is answered.
  void cancel(const SessionID& sessionID);

  // --- Prompt turns ------------------------------------------------------------------------------

  // Answers the conversation's running prompt unless it is answered already. With a generation,
  // only the prompt of that generation is answered.
  void finishTurn(const UUID& conversationID, bool cancelled, const std::optional<std::string>& failureReason,
                  std::optional<std::uint64_t> generation = std::nullopt);
  void markLLMProgress(const UUID& conversationID);
  void startWatchdog(const SessionID& sessionID);
  void cancelPermissions(const SessionID& sessionID);
  // The prompt's text: text blocks, embedded resources (their text, else their uri) and resource
  // links (their uri), empty pieces dropped, joined with one blank line.
  static std::string promptText(const std::vector<provider_acp::ContentBlock>& prompt);
  void handleAgentLoopEvent(const provider_agent_loop::AgentLoopEvent& event);
  // Tells the prompt's editor, in the reply, how much of its prompt the model does not read.
  void tellPromptShortened(const provider_agent_loop::AgentLoopEvent::PromptShortened& shortened);
  // While the prompt's first request waits for tools still on their way, the editor is shown a
  // tool-call note naming what it waits for ("Waiting for MCP server "GitHub""), in progress until
  // the request goes on: completed, or failed naming what did not arrive in time. A prompt that
  // ends during the wait ends the note as cancelled.
  void handleArrivingTools(const UUID& conversationID, const std::vector<std::string>& awaited, bool ended);
  void handleRetryLifecycleEvent(const provider_agent_loop::AgentLoopRetryLifecycleEvent& event);

  // --- Agent output as session updates -----------------------------------------------------------

  // One "session/update" notification; an update that cannot be encoded is reported on standard
  // error ("ACP update encode failed: ...") and not sent.
  void sendUpdate(const SessionID& sessionID, const provider_acp::SessionUpdate& update);
  // Tells the editor of each call, "pending", once: a call the session was already told of (by the
  // model's answer or by the job the tool runtime made for it) is passed over. The title is the
  // call's display description, else the tool's summary of the call, else its name.
  void announceToolCalls(const UUID& conversationID, const std::vector<provider_message::MessageToolCall>& toolCalls);
  // The first matching row decides: read/open/view, write/edit/replace, delete/remove/trash,
  // move/rename/copy, search/find/query, bash/terminal/shell/run/execute, fetch/http/web,
  // think/plan; substrings of the lower-cased name; else other.
  static provider_acp::ToolKind toolKind(const std::string& toolName);
  // The argument text read as JSON; none when it does not parse (the empty text included).
  static std::optional<provider_acp::JSONValue> rawInput(const std::string& arguments);
  // What the end of the session's running prompt reports on: its turn, its message, and the calls
  // announced to the session (those already reported ended among them).
  PromptOutputScope outputScope(const ActiveTurn& turn) const;
  // "in_progress" for an announced call, once, unless it has ended; a call never announced (a
  // question asked of the editor) is told each time.
  void showToolCallRunning(const SessionID& sessionID, const std::string& toolCallID);
  // Reports the final status of a call announced to the conversation's running prompt, with the
  // result just stored for it, once; a result that still waits for the user is no end.
  void reportStoredToolResult(const UUID& conversationID, const std::string& toolCallID,
                              const provider_message::MessageToolResult& result);
  // The three below take the turn's conversation's history, read once at the end of the prompt.
  // Reports the session's announced calls that have no stored result (and were not reported ended)
  // as ended without one, and forgets the session's announcements (a session no longer on the
  // turn's conversation reads its own).
  void cancelPendingToolCalls(const SessionID& sessionID, const UUID& conversationID,
                              const provider_message::MessageHistory& history);
  // Reports the stored results of the prompt's calls not reported yet, newest message first, as
  // completed or failed with the result text.
  void reportToolResults(const provider_message::MessageHistory& history, const SessionID& sessionID,
                         const PromptOutputScope& scope);
  // Sends the prompt's newest non-empty assistant text when the streaming bridge delivered none.
  void sendFinalTextIfNotStreamed(const provider_message::MessageHistory& history, const UUID& conversationID,
                                  const SessionID& sessionID, const PromptOutputScope& scope);

  // --- Permission requests and questions ---------------------------------------------------------

  void handleSuspension(const provider_agent_loop::AgentLoopSuspension& suspension);
  // Removes the conversation's graceful-stop mark and tells whether it was there.
  bool consumeGracefulStop(const UUID& conversationID);
  // The labels of a "choice" question's options, first occurrences only.
  static std::vector<std::string> askUserOptionLabels(const platform::json::Json* options);
  static std::optional<std::string> askUserOptionLabel(const platform::json::Json& option);

  // --- State -------------------------------------------------------------------------------------

  std::optional<SessionID> activeSessionID(const UUID& conversationID) const;
  const std::unordered_map<SessionID, ActiveTurn>& activeTurns() const noexcept { return activeTurns_; }
  const std::unordered_map<ToolCallKey, ToolCallMetadata, ToolCallKeyHash>& toolCallMetadata() const noexcept {
    return toolCallMetadata_;
  }
  bool hasPermissionTask(const SessionID& sessionID) const { return permissionTasks_.contains(sessionID); }
  bool hasWatchdog(const SessionID& sessionID) const { return watchdogTasks_.contains(sessionID); }
  bool hasRunner(const SessionID& sessionID) const { return runnerTasks_.contains(sessionID); }
  const std::unordered_set<UUID>& gracefulStopConversations() const noexcept { return gracefulStopConversations_; }
  double turnStartTimeout() const noexcept { return turnStartTimeout_; }
  const std::shared_ptr<ACPStreamingBridge>& streaming() const noexcept { return streaming_; }

  ACPTurnCoordinator(std::shared_ptr<ACPTurnRunning> agentLoop, std::shared_ptr<ACPMessageReading> messages,
                     std::shared_ptr<ACPSessionManager> sessions, std::shared_ptr<ACPClientRequester> requester,
                     std::shared_ptr<ACPStreamingBridge> streaming,
                     std::shared_ptr<provider_agent_loop::AgentLoopRetryLifecycleProviding> retryLifecycle,
                     SendCallback onSend, double turnStartTimeout);

 private:
  // Sends `answer` once the conversation's messages are stored (or failed to be).
  static platform::async::Task<void> sendWhenStored(std::shared_ptr<ACPMessageReading> messages, UUID conversationID,
                                                    provider_acp::ACPMessage answer, SendCallback send);
  struct PermissionTask {
    std::uint64_t token = 0;
    platform::async::TaskHandle<void> task;
    std::string suspensionID;  // the question being asked
  };

  void subscribe();
  ActiveTurn* activeTurnForConversation(const UUID& conversationID);
  // Queues a finish of the conversation's running prompt behind the current work, for that
  // prompt only; nothing when no prompt of the conversation runs now.
  void finishLater(const UUID& conversationID, bool cancelled, std::optional<std::string> failureReason);
  void handleStreamDelta(const UUID& conversationID, const std::string& delta);
  void handleToolJob(const UUID& conversationID, const provider_message::MessageToolCall& call,
                     ACPToolRuntime::JobStage stage);
  // A retry of the conversation's failed turn is about to run: when the failed request had shown
  // text or reasoning, the editor is told on a line of its own that the answer broke off there and
  // starts again, so that the fragment does not read as part of the answer.
  void announceRetry(const provider_agent_loop::AgentLoopRetryLifecycleEvent::Scheduled& retry);
  // The model's reasoning is shown to the editor as thought chunks, apart from the answer text.
  void handleStreamThought(const UUID& conversationID, const std::string& delta);
  // A text chunk update, sent as sendUpdate would send it.
  void sendTextChunk(const SessionID& sessionID, provider_acp::SessionUpdate::Kind kind, const std::string& text);
  // A notice of the server's in the reply, in a paragraph of its own.
  void sendNotice(ActiveTurn& turn, const std::string& notice);

  static platform::async::Task<void> runPromptTurn(std::weak_ptr<ACPTurnCoordinator> weak,
                                                   ACPSessionManager::SessionRecord record, std::uint64_t generation);
  static platform::async::Task<void> runWatchdog(std::weak_ptr<ACPTurnCoordinator> weak, SessionID sessionID,
                                                 std::uint64_t generation, double timeout);
  static platform::async::Task<void> runPermissionRequest(std::weak_ptr<ACPTurnCoordinator> weak, SessionID sessionID,
                                                          provider_agent_loop::AgentLoopSuspension suspension,
                                                          provider_acp::ACPRequestPermissionParams params,
                                                          std::map<std::string, std::string> answersByOptionID,
                                                          std::uint64_t token);

  void requestApproval(const provider_agent_loop::AgentLoopSuspension& suspension, const platform::json::Json* payload,
                       const SessionID& sessionID);
  void startPermissionRequest(const SessionID& sessionID, const provider_agent_loop::AgentLoopSuspension& suspension,
                              provider_acp::ToolCallUpdate toolCall, PermissionOptions options);
  void inputRequired(const SessionID& sessionID, const UUID& conversationID, const std::string& question);
  void gracefulStop(const UUID& conversationID);
  // Forgets the session's permission task when it is still the one with `token`.
  void removePermissionTask(const SessionID& sessionID, std::uint64_t token);

  std::shared_ptr<ACPTurnRunning> agentLoop_;
  std::shared_ptr<ACPMessageReading> messages_;
  std::shared_ptr<ACPSessionManager> sessions_;
  std::shared_ptr<ACPClientRequester> requester_;
  std::shared_ptr<provider_agent_loop::AgentLoopRetryLifecycleProviding> retryLifecycle_;
  std::shared_ptr<ACPStreamingBridge> streaming_;
  SendCallback onSend_;
  double turnStartTimeout_;

  std::unordered_map<SessionID, ActiveTurn> activeTurns_;
  std::unordered_map<SessionID, PermissionTask> permissionTasks_;
  std::unordered_map<ToolCallKey, ToolCallMetadata, ToolCallKeyHash> toolCallMetadata_;
  std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> observerHandle_;
  std::shared_ptr<provider_agent_loop::AgentLoopRetryLifecycleObserverHandle> retryObserverHandle_;
  std::shared_ptr<ACPToolRuntime> tools_;
  std::shared_ptr<ACPToolJobObserverHandle> toolJobHandle_;
  std::shared_ptr<ACPMessageObserverHandle> toolResultsHandle_;
  std::shared_ptr<ACPToolJobObserverHandle> arrivalHandle_;
  std::unordered_map<SessionID, platform::async::TaskHandle<void>> watchdogTasks_;
  std::unordered_map<SessionID, platform::async::TaskHandle<void>> runnerTasks_;
  std::unordered_set<UUID> gracefulStopConversations_;
  std::uint64_t nextGeneration_ = 1;
  std::uint64_t nextPermissionToken_ = 1;
};

}  // namespace kivo::plugin_acp
