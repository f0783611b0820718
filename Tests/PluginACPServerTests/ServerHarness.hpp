/*
 * Lets a test play both the client and the agent loop around a running server. A delivered line
 * goes through the transport's callback into the server, the main actor runs until idle, and what
 * the server wrote waits in the transport to be parsed. The scripted loop keeps the caller of a
 * running turn as a stored continuation, so a prompt stays open until the test completes, fails,
 * cancels or suspends the turn. The harness registers the services, starts the kernel and then the
 * server, in that order; its destructor stops the server and drains the actor while the services
 * still exist.
 */
#pragma once

// A whole ACP server on the deterministic main actor: the plugin started over a kernel with the
// in-memory conversation, message, streaming and tool services, a scripted agent loop, and an
// in-memory transport through which the test speaks JSON-RPC lines as a client would.

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"
#include "PluginACP/PluginACP.hpp"
#include "ProviderACP/ACPTransport.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderAgentLoop/AgentLoopRetryLifecycleProviding.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderMessage/DefaultMessageManager.hpp"
#include "ProviderMessageStreaming/DefaultMessageStreamingProviding.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"

namespace kivo::plugin_acp::testing {

using platform::foundation::UUID;
using platform::json::Json;
using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopOutcome;
using provider_agent_loop::AgentLoopSuspension;

// The client's side of the byte channel: lines the server wrote, and lines handed to it.
class MemoryTransport final : public provider_acp::ACPTransport {
 public:
  MessageCallback onMessage() const override { return onMessage_; }
  void setOnMessage(MessageCallback callback) override { onMessage_ = std::move(callback); }
  EOFCallback onEOF() const override { return onEOF_; }
  void setOnEOF(EOFCallback callback) override { onEOF_ = std::move(callback); }
  OversizedLineCallback onOversizedLine() const override { return onOversizedLine_; }
  void setOnOversizedLine(OversizedLineCallback callback) override { onOversizedLine_ = std::move(callback); }
  void start() override { started = true; }
  // Copies the bytes, because the view need not outlive the call. One send becomes one entry, and
  // output() parses each entry as one JSON document.
  void send(std::string_view bytes) override { written.emplace_back(bytes); }
  void stop() override { started = false; }

  // Runs the server's handler on the caller's stack; work it queues waits for the main actor,
  // which is why sendLine drains the actor afterwards. With no handler set the line is dropped.
  void deliver(const std::string& line) {
    if (onMessage_) onMessage_(line);
  }
  void endInput() {
    if (onEOF_) onEOF_();
  }

  bool started = false;
  std::vector<std::string> written;

 private:
  MessageCallback onMessage_;
  EOFCallback onEOF_;
  OversizedLineCallback onOversizedLine_;
};

// An agent loop whose turns the test drives: a turn starts (sending `started`) and then waits
// until the test ends or suspends it; events reach observers before the waiting caller resumes,
// as with the real loops.
class ScriptedAgentLoop final : public provider_agent_loop::AgentLoopProviding {
 public:
  std::shared_ptr<provider_agent_loop::AgentLoopObserverHandle> addObserver(Observer observer) override {
    const UUID key = UUID::random();
    observers_[key] = std::move(observer);
    // The closure holds the loop by raw pointer, so it must not run once the loop has been
    // destroyed.
    return std::make_shared<provider_agent_loop::DefaultAgentLoopObserverHandle>(
        [this, key] { observers_.erase(key); });
  }

  Task<AgentLoopOutcome> runTurn(UUID conversationID) override {
    // Counted before the checks below, so refused and throwing runs are included.
    ++runTurnCalls;
    // A suspended turn still counts as running. The refusal sends no event and leaves the recorded
    // turn id alone, so the first turn goes on undisturbed.
    if (waiting_.contains(conversationID) || suspended_.contains(conversationID)) {
      co_return AgentLoopOutcome::failed("turn already running");
    }
    // Throws before a turn id exists and before Started is sent. With a count of 2 the next two
    // runs that get past the check above throw and the third one starts.
    if (failNextRunTurns > 0) {
      --failNextRunTurns;
      throw std::runtime_error("the loop refused");
    }
    const UUID turn = UUID::random();
    turns_[conversationID] = turn;
    // The turn id is recorded first, so an observer can already look it up. The caller is not
    // parked yet, so an observer must not end the turn from inside Started: finish() would find
    // nothing to resume.
    emit({AgentLoopEvent::Started{conversationID, turn}});
    co_return co_await wait(conversationID);
  }

  Task<AgentLoopOutcome> resume(provider_agent_loop::AgentTurnResumeRequest request, UUID conversationID) override {
    // Recorded before the check, so a rejected request shows up in `resumes` as well.
    resumes.push_back(request);
    const auto pending = suspended_.find(conversationID);
    // The request must name the suspension that is pending for this conversation; an outdated or
    // unknown id throws and leaves the pending one in place.
    if (pending == suspended_.end() || pending->second.suspensionID != request.suspensionID) {
      throw provider_agent_loop::AgentLoopError::invalidResumeRequest();
    }
    // Erased before the event, so pendingSuspension already reports none when observers hear of
    // Resumed. The turn keeps its old id and its new caller is parked again.
    suspended_.erase(pending);
    emit({AgentLoopEvent::Resumed{conversationID, turns_[conversationID]}});
    co_return co_await wait(conversationID);
  }

  void cancel(UUID conversationID) override {
    cancelled.push_back(conversationID);
    // Read before the suspension is erased, as a suspended turn has no parked caller and would
    // otherwise look idle. The call itself is recorded above even when there is nothing to cancel.
    const bool active = waiting_.contains(conversationID) || suspended_.contains(conversationID);
    suspended_.erase(conversationID);
    if (!active) return;
    emit({AgentLoopEvent::Cancelled{conversationID, turns_[conversationID]}});
    // Resumes the caller of a running turn. For a suspended turn it does nothing, because the
    // suspension has already given that caller its outcome, so the event is the only sign.
    finish(conversationID, AgentLoopOutcome::cancelled());
  }

  provider_agent_loop::AgentLoopState state(UUID) const override { return provider_agent_loop::AgentLoopState::idle; }
  std::optional<AgentLoopSuspension> pendingSuspension(UUID conversationID) const override {
    const auto found = suspended_.find(conversationID);
    if (found == suspended_.end()) return std::nullopt;
    return found->second;
  }
  // False while the turn is suspended, since suspending takes the caller out of `waiting_`.
  bool hasActiveTurn(UUID conversationID) const override { return waiting_.contains(conversationID); }
  std::optional<UUID> currentTurnID(UUID conversationID) const override {
    // Turn ids are not removed when a turn ends, so this gives the latest turn, running or over.
    const auto found = turns_.find(conversationID);
    if (found == turns_.end()) return std::nullopt;
    return found->second;
  }
  bool isAutoReplySuppressed(UUID conversationID) const override { return suppressed.contains(conversationID); }
  void setAutoReplySuppressed(bool value, UUID conversationID) override {
    if (value) {
      suppressed.insert(conversationID);
    } else {
      suppressed.erase(conversationID);
    }
  }
  void setLifecycleHooks(std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding>) override {}

  // --- Driving a turn ---------------------------------------------------------------------------

  void emit(const AgentLoopEvent& event) {
    // Iterates over a copy, so an observer may add or remove observers during the event without
    // invalidating the loop. One removed midway still gets this event.
    const auto snapshot = observers_;
    for (const auto& [key, observer] : snapshot) observer(event);
  }
  // Meaningful once a turn has started: for an unknown conversation operator[] inserts a default
  // UUID.
  UUID turnOf(const UUID& conversationID) { return turns_[conversationID]; }
  bool isWaiting(const UUID& conversationID) const { return waiting_.contains(conversationID); }

  // Sends the event before resuming the caller, as fail and suspendWith do, so the server learns
  // of the end through its observer first.
  void complete(const UUID& conversationID) {
    emit({AgentLoopEvent::Completed{conversationID, turns_[conversationID]}});
    finish(conversationID, AgentLoopOutcome::completed());
  }
  void fail(const UUID& conversationID, const std::string& reason) {
    emit({AgentLoopEvent::Failed{conversationID, turns_[conversationID], reason}});
    finish(conversationID, AgentLoopOutcome::failed(reason));
  }
  // Suspends the turn on a tool call that asks the user (the suspension's usual form).
  AgentLoopSuspension suspend(const UUID& conversationID, const std::string& toolCallID, const std::string& payload) {
    return suspendWith(AgentLoopSuspension::userInput(conversationID, toolCallID, payload));
  }
  AgentLoopSuspension suspendWith(AgentLoopSuspension suspension) {
    const UUID conversationID = suspension.conversationID;
    // Stored before the event and before the caller resumes, so a resume made in reaction to
    // either finds the suspension it names. A second suspension of the same conversation replaces
    // the first.
    suspended_[conversationID] = suspension;
    emit({AgentLoopEvent::Suspended{conversationID, turns_[conversationID], suspension}});
    finish(conversationID, AgentLoopOutcome::suspended(suspension.suspensionID));
    return suspension;
  }

  int runTurnCalls = 0;
  int failNextRunTurns = 0;
  std::vector<provider_agent_loop::AgentTurnResumeRequest> resumes;
  std::vector<UUID> cancelled;
  std::set<UUID> suppressed;

 private:
  Task<AgentLoopOutcome> wait(UUID conversationID) {
    auto park = [this, conversationID](platform::async::Continuation<AgentLoopOutcome> continuation) {
      // Holds one parked caller per conversation; runTurn keeps to this by refusing a second run.
      waiting_.insert_or_assign(conversationID, std::move(continuation));
    };
    co_return co_await platform::async::withContinuation<AgentLoopOutcome>(std::move(park));
  }
  void finish(const UUID& conversationID, AgentLoopOutcome outcome) {
    const auto found = waiting_.find(conversationID);
    // No parked caller means the turn was suspended or not running, and there is nobody to tell.
    if (found == waiting_.end()) return;
    // Taken out of the map before resuming, because the resumed code may start or resume a turn of
    // the same conversation and park a new continuation under the same key.
    auto continuation = found->second;
    waiting_.erase(found);
    continuation.resume(std::move(outcome));
  }

  std::map<UUID, Observer> observers_;
  std::map<UUID, platform::async::Continuation<AgentLoopOutcome>> waiting_;
  std::map<UUID, AgentLoopSuspension> suspended_;
  std::map<UUID, UUID> turns_;
};

// A retry service the test switches on and off.
class ScriptedRetryLifecycle final : public provider_agent_loop::AgentLoopRetryLifecycleProviding {
 public:
  bool isRetrying(UUID conversationID) const override { return retrying.contains(conversationID); }
  void cancelRetry(UUID conversationID) override { retrying.erase(conversationID); }
  std::shared_ptr<provider_agent_loop::AgentLoopRetryLifecycleObserverHandle> addObserver(Observer observer) override {
    // Keeps one observer, so a later call replaces the earlier one; releasing the returned handle
    // does not unsubscribe.
    observer_ = std::move(observer);
    return std::make_shared<platform::observation::NoopObservationHandle>();
  }
  void gaveUp(const UUID& conversationID, const std::string& reason) {
    // The set changes before the event, so isRetrying already answers false when the observer
    // asks. schedule likewise inserts first. Both need an observer to have been added.
    retrying.erase(conversationID);
    observer_({provider_agent_loop::AgentLoopRetryLifecycleEvent::GaveUp{conversationID, reason}});
  }
  void schedule(const UUID& conversationID, std::int64_t attempt, const std::string& reason) {
    retrying.insert(conversationID);
    observer_({provider_agent_loop::AgentLoopRetryLifecycleEvent::Scheduled{conversationID, attempt, 3, reason}});
  }
  std::set<UUID> retrying;

 private:
  Observer observer_;
};

struct HarnessOptions {
  std::optional<std::string> turnTimeout;  // KIVO_ACP_TURN_TIMEOUT while the server starts
  // A service switched off here is not registered at all, and the harness member for it stays
  // null, so stream() needs this one on.
  bool streaming = true;
  bool retry = false;
  bool toolManager = true;
  // The message service the server sees, made over the harness's own (that one by default).
  std::function<std::shared_ptr<provider_message::MessageManaging>(
      std::shared_ptr<provider_message::DefaultMessageManager>)>
      wrapMessages;
};

class ServerHarness {
 public:
  // Returns with the server started on the transport but without a handshake; a test that needs
  // one calls initialize().
  explicit ServerHarness(HarnessOptions options = {}) {
    // The environment belongs to the whole process. The value is set before the plugin starts and
    // removed at the end, so a harness made later in the same run does not inherit it.
    if (options.turnTimeout) {
      ::setenv("KIVO_ACP_TURN_TIMEOUT", options.turnTimeout->c_str(), 1);
    } else {
      ::unsetenv("KIVO_ACP_TURN_TIMEOUT");
    }
    ::unsetenv("KIVO_ACP_REQUEST_TIMEOUT");
    kernel = std::make_shared<kernel_core::KernelCoreContainer>();
    conversations = std::make_shared<provider_conversation::DefaultConversationManager>();
    messages = std::make_shared<provider_message::DefaultMessageManager>();
    loop = std::make_shared<ScriptedAgentLoop>();
    // Services are registered before the kernel starts, so the plugin can find them during its own
    // start.
    kernel->registerProvider<provider_conversation::ConversationManaging>(conversations);
    // `messages` stays the harness's own manager even when the server is given a wrapper, so
    // storeAnswer writes to the inner one and does not pass through the wrapper's methods.
    kernel->registerProvider<provider_message::MessageManaging>(
        options.wrapMessages ? options.wrapMessages(messages)
                             : std::static_pointer_cast<provider_message::MessageManaging>(messages));
    kernel->registerProvider<provider_agent_loop::AgentLoopProviding>(loop);
    if (options.streaming) {
      streaming = std::make_shared<provider_message_streaming::DefaultMessageStreamingProviding>();
      kernel->registerProvider<provider_message_streaming::MessageStreamingProviding>(streaming);
    }
    if (options.retry) {
      retry = std::make_shared<ScriptedRetryLifecycle>();
      kernel->registerProvider<provider_agent_loop::AgentLoopRetryLifecycleProviding>(retry);
    }
    if (options.toolManager) {
      tools = std::make_shared<provider_tool_manager::DefaultToolManagerProviding>();
      kernel->registerProvider<provider_tool_manager::ToolManagerProviding>(tools);
    }
    plugin = std::make_shared<PluginACP>();
    kernel->start({plugin});
    transport = std::make_shared<MemoryTransport>();
    plugin->startACPServer(transport);
    ::unsetenv("KIVO_ACP_TURN_TIMEOUT");
  }

  ~ServerHarness() {
    // Work queued by the stop runs here, while the loop, the services and the transport are still
    // alive.
    plugin->stopACPServer();
    main.runUntilIdle();
  }

  // Hands one line to the server and runs the main actor until nothing is left to do.
  void sendLine(const std::string& line) {
    transport->deliver(line);
    main.runUntilIdle();
  }
  void send(const Json& message) { sendLine(message.dump()); }
  void request(std::int64_t id, const std::string& method, const Json& params) {
    send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }
  void idle() { main.runUntilIdle(); }

  // Every line written so far, parsed; `take` also forgets them.
  std::vector<Json> output() const {
    std::vector<Json> parsed;
    for (const auto& line : transport->written) parsed.push_back(Json::parse(line));
    return parsed;
  }
  std::vector<Json> take() {
    // Clears the written lines after parsing, so the next take() shows just what the following
    // step caused.
    auto parsed = output();
    transport->written.clear();
    return parsed;
  }

  void initialize(bool fileSystem = false) {
    // Uses id 1, and newSession uses id 2. Tests number their prompts from 10, which keeps
    // answerTo unambiguous.
    request(1, "initialize",
            {{"protocolVersion", 1},
             {"clientCapabilities", {{"fs", {{"readTextFile", fileSystem}, {"writeTextFile", fileSystem}}}}}});
    take();
  }
  // Opens a session and gives its id.
  std::string newSession(const std::string& cwd = "/work/proj") {
    request(2, "session/new", {{"cwd", cwd}, {"mcpServers", Json::array()}});
    const auto replies = take();
    // Expects the reply as the first line since the last take(), so earlier output must have been
    // taken before a session is opened.
    return replies.at(0).at("result").at("sessionId").get<std::string>();
  }
  UUID conversationFor(const std::string& sessionID);
  void prompt(std::int64_t id, const std::string& sessionID, const std::string& text) {
    request(id, "session/prompt",
            {{"sessionId", sessionID}, {"prompt", Json::array({{{"type", "text"}, {"text", text}}})}});
  }
  void cancel(const std::string& sessionID) {
    // A notification without an id gets no reply of its own; its effect shows in the answer to the
    // open prompt.
    send(Json{{"jsonrpc", "2.0"}, {"method", "session/cancel"}, {"params", {{"sessionId", sessionID}}}});
  }
  // The client's answer to one of the agent's requests.
  void answer(const Json& id, const Json& result) { send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}); }

  // The model streams text into the conversation's live row.
  void stream(const UUID& conversationID, const std::vector<std::string>& chunks) {
    // The actor runs once at the end, so work queued by the chunks runs after the whole stream has
    // been fed in.
    streaming->beginStreaming(conversationID);
    for (const auto& chunk : chunks) streaming->appendContent(chunk, conversationID);
    streaming->endStreaming(conversationID);
    idle();
  }
  // Stores the assistant answer of the conversation's current turn and gives its id.
  UUID storeAnswer(const UUID& conversationID, const std::string& content,
                   std::optional<std::vector<provider_message::MessageToolCall>> toolCalls = std::nullopt,
                   std::optional<std::string> stopReason = std::nullopt) {
    // The row carries the id of the latest turn even after that turn has ended. Nothing here runs
    // the actor: a caller that expects queued output calls idle() first.
    const UUID id = UUID::random();
    messages->insertMessage(provider_message::Message{.id = id,
                                                      .conversationID = conversationID,
                                                      .role = provider_message::MessageRole::assistant,
                                                      .content = content,
                                                      .createdAt = platform::foundation::Date::now(),
                                                      .turnID = loop->turnOf(conversationID),
                                                      .toolCalls = std::move(toolCalls),
                                                      .stopReason = std::move(stopReason)},
                            conversationID);
    return id;
  }

  // Declared first, so it is constructed before and destroyed after the members below, which do
  // their work on this actor.
  platform::async::ScopedMainActor main;
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel;
  std::shared_ptr<provider_conversation::DefaultConversationManager> conversations;
  std::shared_ptr<provider_message::DefaultMessageManager> messages;
  std::shared_ptr<provider_message_streaming::DefaultMessageStreamingProviding> streaming;
  std::shared_ptr<provider_tool_manager::DefaultToolManagerProviding> tools;
  std::shared_ptr<ScriptedAgentLoop> loop;
  std::shared_ptr<ScriptedRetryLifecycle> retry;
  std::shared_ptr<PluginACP> plugin;
  std::shared_ptr<MemoryTransport> transport;
};

// The messages of `lines` with the given method / answering the given id.
std::vector<Json> withMethod(const std::vector<Json>& lines, const std::string& method);
std::optional<Json> answerTo(const std::vector<Json>& lines, std::int64_t id);
// The "update" objects of the session/update notifications, in order.
std::vector<Json> updates(const std::vector<Json>& lines);
// The concatenated text of the agent_message_chunk updates.
std::string chunkText(const std::vector<Json>& lines);

}  // namespace kivo::plugin_acp::testing
