/*
 * Turns a client's prompt into a stored user message plus two tasks, a runner that awaits the
 * agent loop and a watchdog that limits the wait for model progress. Agent-loop, retry, streaming
 * and tool callbacks arrive by conversation, are matched to the session whose prompt is running,
 * and become session updates or a request to finish. The entry in `activeTurns_` ties this
 * together: startPrompt creates it, the handlers read and mark it, and finishTurn sends the
 * closing updates and the answer before erasing it. Paths that finish asynchronously carry the
 * entry's generation, so one that arrives late cannot end a newer prompt.
 */
#include "PluginACP/ACPTurnCoordinator.hpp"

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "KitLLM/Records/LLMStopReason.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Foundation/Date.hpp"
#include "PluginACP/ACPConfig.hpp"
#include "PluginACP/ACPLocalization.hpp"
#include "ProviderACP/ACPSessionRecords.hpp"
#include "ProviderACP/JSONValueCoding.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::plugin_acp {

using platform::async::TaskHandle;
using provider_acp::ACPError;
using provider_acp::ACPMessage;
using provider_acp::ACPPromptResult;
using provider_acp::ContentBlock;
using provider_acp::JSONValue;
using provider_acp::SessionUpdate;
using provider_acp::StopReason;
using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopOutcome;
using provider_agent_loop::AgentLoopRetryLifecycleEvent;

std::size_t ACPTurnCoordinator::ToolCallKeyHash::operator()(const ToolCallKey& key) const noexcept {
  const std::size_t session = std::hash<SessionID>{}(key.sessionID);
  // Both fields enter the hash, matching the defaulted equality, so equal ids in two sessions stay
  // separate keys. The shifts make the mix depend on which hash is the session's, so swapping two
  // values does not simply cancel out as a plain xor would.
  return session ^ (std::hash<std::string>{}(key.toolCallID) + 0x9e3779b97f4a7c15ULL + (session << 6) + (session >> 2));
}

// Only stores its collaborators. Subscribing here would not work, because `weak_from_this()` is
// empty until a shared_ptr owns the object; an instance built without make() therefore receives no
// events.
ACPTurnCoordinator::ACPTurnCoordinator(
    std::shared_ptr<ACPTurnRunning> agentLoop, std::shared_ptr<ACPMessageReading> messages,
    std::shared_ptr<ACPSessionManager> sessions, std::shared_ptr<ACPClientRequester> requester,
    std::shared_ptr<ACPStreamingBridge> streaming,
    std::shared_ptr<provider_agent_loop::AgentLoopRetryLifecycleProviding> retryLifecycle, SendCallback onSend,
    double turnStartTimeout)
    : agentLoop_(std::move(agentLoop)),
      messages_(std::move(messages)),
      sessions_(std::move(sessions)),
      requester_(std::move(requester)),
      retryLifecycle_(std::move(retryLifecycle)),
      streaming_(std::move(streaming)),
      onSend_(std::move(onSend)),
      turnStartTimeout_(turnStartTimeout) {}

std::shared_ptr<ACPTurnCoordinator> ACPTurnCoordinator::make(
    std::shared_ptr<ACPTurnRunning> agentLoop, std::shared_ptr<ACPMessageReading> messages,
    std::shared_ptr<ACPSessionManager> sessions, std::shared_ptr<ACPClientRequester> requester,
    std::shared_ptr<ACPStreamingBridge> streaming,
    std::shared_ptr<provider_agent_loop::AgentLoopRetryLifecycleProviding> retryLifecycle, SendCallback onSend,
    std::optional<double> turnStartTimeout) {
  // A timeout that cannot be slept or printed as a number of seconds keeps the default.
  double timeout = turnStartTimeout.value_or(
      ACPTimeouts::fromEnvironment(ACPTimeouts::turnTimeoutVariable, ACPTimeouts::defaultTurnTimeout));
  // Infinity and NaN are replaced whether they came from the caller or the environment. Finite
  // values pass unchanged, zero and negative ones included.
  if (!std::isfinite(timeout)) timeout = ACPTimeouts::defaultTurnTimeout;
  auto coordinator = std::make_shared<ACPTurnCoordinator>(
      std::move(agentLoop), std::move(messages), std::move(sessions), std::move(requester), std::move(streaming),
      std::move(retryLifecycle), std::move(onSend), timeout);
  // Must follow make_shared: the callbacks capture a weak pointer that exists only once the object
  // is owned.
  coordinator->subscribe();
  return coordinator;
}

// Each callback locks a weak pointer and does nothing once the coordinator is gone. The
// coordinator itself holds the objects that keep these callbacks, so a strong capture would form a
// cycle and neither side would be released.
void ACPTurnCoordinator::subscribe() {
  std::weak_ptr<ACPTurnCoordinator> weak = weak_from_this();
  observerHandle_ = agentLoop_->addObserver([weak](const AgentLoopEvent& event) {
    if (auto self = weak.lock()) self->handleAgentLoopEvent(event);
  });
  if (retryLifecycle_) {
    retryObserverHandle_ = retryLifecycle_->addObserver([weak](const AgentLoopRetryLifecycleEvent& event) {
      if (auto self = weak.lock()) self->handleRetryLifecycleEvent(event);
    });
  }
  toolResultsHandle_ = messages_->observeToolResults([weak](const UUID& conversationID, const std::string& toolCallID,
                                                            const provider_message::MessageToolResult& result) {
    if (auto self = weak.lock()) self->reportStoredToolResult(conversationID, toolCallID, result);
  });
  // Each bridge callback is a single slot, not a list of observers: assigning it replaces the
  // previous one, so a bridge serves the coordinator that subscribed last.
  if (streaming_) {
    streaming_->onDelta = [weak](const UUID& conversationID, const std::string& delta) {
      if (auto self = weak.lock()) self->handleStreamDelta(conversationID, delta);
    };
    streaming_->onThoughtDelta = [weak](const UUID& conversationID, const std::string& delta) {
      if (auto self = weak.lock()) self->handleStreamThought(conversationID, delta);
    };
    streaming_->onProgress = [weak](const UUID& conversationID) {
      if (auto self = weak.lock()) self->markLLMProgress(conversationID);
    };
  }
}

void ACPTurnCoordinator::useToolRuntime(std::shared_ptr<ACPToolRuntime> tools) {
  // Both observers of the previous runtime are cancelled before the pointer is replaced, so a
  // second call does not leave two runtimes reporting. Passing null detaches the current runtime
  // and stops there.
  for (auto* handle : {&toolJobHandle_, &arrivalHandle_}) {
    if (*handle) (*handle)->cancel();
    handle->reset();
  }
  tools_ = std::move(tools);
  if (!tools_) return;
  std::weak_ptr<ACPTurnCoordinator> weak = weak_from_this();
  toolJobHandle_ = tools_->observeJobs([weak](const UUID& conversationID, const provider_message::MessageToolCall& call,
                                              ACPToolRuntime::JobStage stage) {
    if (auto self = weak.lock()) self->handleToolJob(conversationID, call, stage);
  });
  arrivalHandle_ = tools_->observeArrivingTools(
      [weak](const UUID& conversationID, const std::vector<std::string>& awaited, bool ended) {
        if (auto self = weak.lock()) self->handleArrivingTools(conversationID, awaited, ended);
      });
}

void ACPTurnCoordinator::handleToolJob(const UUID& conversationID, const provider_message::MessageToolCall& call,
                                       ACPToolRuntime::JobStage stage) {
  // Announces at every stage, since a call already told to the session is passed over. A call
  // first seen at `started` is thus still shown as pending before it is shown as running.
  announceToolCalls(conversationID, {call});
  if (stage != ACPToolRuntime::JobStage::started) return;
  if (const auto sessionID = activeSessionID(conversationID)) showToolCallRunning(*sessionID, call.id);
}

// --- Lookups ---------------------------------------------------------------------------------------

std::optional<ACPTurnCoordinator::SessionID> ACPTurnCoordinator::activeSessionID(const UUID& conversationID) const {
  // The map is keyed by session while events name a conversation, so the lookup is a linear scan
  // over the running prompts. It returns a copy of the id, which stays usable after the entry is
  // erased.
  for (const auto& [sessionID, turn] : activeTurns_) {
    if (turn.conversationID == conversationID) return sessionID;
  }
  return std::nullopt;
}

// The pointer leads into `activeTurns_`. Inserting other sessions leaves it valid, but erasing
// this entry, as finishTurn does, makes it dangle; do not keep it across a suspension point.
ACPTurnCoordinator::ActiveTurn* ACPTurnCoordinator::activeTurnForConversation(const UUID& conversationID) {
  for (auto& [sessionID, turn] : activeTurns_) {
    if (turn.conversationID == conversationID) return &turn;
  }
  return nullptr;
}

// --- Starting a prompt -----------------------------------------------------------------------------

std::string ACPTurnCoordinator::promptText(const std::vector<ContentBlock>& prompt) {
  std::string text;
  // The separator goes in only when text already exists and the new piece is not empty, so the
  // pieces "a", "" and "b" give "a\n\nb" with no stray blank lines.
  const auto add = [&text](const std::string& piece) {
    if (piece.empty()) return;
    if (!text.empty()) text += "\n\n";
    text += piece;
  };
  for (const ContentBlock& block : prompt) {
    if (const auto* t = block.asText()) {
      add(t->text);
    } else if (const auto* resource = block.asResource()) {
      // The uri stands in only when the resource has no text at all. Text that is present but
      // empty is chosen over the uri and then dropped by `add`.
      add(resource->resource.text.value_or(resource->resource.uri));
    } else if (const auto* link = block.asResourceLink()) {
      add(link->uri);
    }
  }
  return text;
}

std::optional<std::string> ACPTurnCoordinator::startPrompt(const SessionID& sessionID, const JSONValue& requestID,
                                                           const std::vector<ContentBlock>& prompt) {
  const auto record = sessions_->record(sessionID);
  // The three refusals come before any state is touched, so a refused prompt stores no message,
  // uses no generation and starts no task. Their order also decides which error is reported when
  // several apply.
  if (!record) return "Unknown session: " + sessionID.rawValue;
  std::string text = promptText(prompt);
  if (text.empty()) return std::string("Prompt must contain text content");
  if (activeTurns_.contains(sessionID)) return "Session already has an active turn: " + sessionID.rawValue;

  provider_message::Message message{.id = UUID::random(),
                                    .conversationID = record->conversationID,
                                    .role = provider_message::MessageRole::user,
                                    .content = std::move(text),
                                    .createdAt = platform::foundation::Date::now()};
  // Read before the message is moved away below. A failed prompt is later deleted from this
  // message on, and the output scope falls back to it when no turn id is known.
  const UUID userMessageID = message.id;
  // Set before the message is appended and lifted as the last step of finishTurn, so the
  // suppression covers the whole life of the prompt.
  agentLoop_->setAutoReplySuppressed(true, record->conversationID);
  messages_->appendMessage(std::move(message), record->conversationID);

  // A session can be reused as soon as its prompt ends, so the session id alone cannot tell two
  // prompts apart. With generations 4 and then 5, a finish queued for 4 finds 5 and returns.
  const std::uint64_t generation = nextGeneration_++;
  // The entry has to exist before startWatchdog is called, which reads the generation from it and
  // starts nothing without it.
  activeTurns_[sessionID] = ActiveTurn{.sessionID = sessionID,
                                       .requestID = requestID,
                                       .conversationID = record->conversationID,
                                       .generation = generation,
                                       .userMessageID = userMessageID};
  startWatchdog(sessionID);
  // The record is passed by value because the coroutine outlives this call. Returning none below
  // means accepted, not answered.
  runnerTasks_[sessionID] = platform::async::spawn(runPromptTurn(weak_from_this(), *record, generation));
  return std::nullopt;
}

platform::async::Task<void> ACPTurnCoordinator::runPromptTurn(std::weak_ptr<ACPTurnCoordinator> weak,
                                                              ACPSessionManager::SessionRecord record,
                                                              std::uint64_t generation) {
  // A runner cancelled before its first step leaves without finishing the prompt; cancel() queues
  // that finish itself.
  if (platform::async::isCancelled()) co_return;
  std::shared_ptr<ACPTurnRunning> agentLoop;
  {
    // The strong reference lives only in this block. Held across the await below, it would keep
    // the coordinator alive for the whole turn; only the agent loop is kept.
    auto self = weak.lock();
    if (!self) co_return;
    agentLoop = self->agentLoop_;
  }

  std::optional<AgentLoopOutcome> outcome;
  try {
    // Anything thrown here, cancellation included, leaves `outcome` empty, and the prompt is then
    // finished as cancelled with no failure text.
    outcome = co_await agentLoop->runTurn(record.conversationID);
  } catch (...) {
    outcome.reset();
  }

  auto self = weak.lock();
  if (!self) co_return;
  if (!outcome) {
    self->finishTurn(record.conversationID, true, std::nullopt, generation);
    co_return;
  }
  switch (outcome->kind()) {
    // The case is recognised by the wording of the failure, so changing "already running" where it
    // is produced would make this branch end the prompt as a failure.
    case AgentLoopOutcome::Kind::failed:
      // Another turn of the conversation runs; its events end the prompt.
      if (outcome->text().find("already running") != std::string::npos) co_return;
      self->finishTurn(record.conversationID, false, outcome->text(), generation);
      break;
    case AgentLoopOutcome::Kind::suspended:
      // The turn waits for the user; the answer resumes it and its events end the prompt.
      break;
    case AgentLoopOutcome::Kind::completed:
      self->finishTurn(record.conversationID, false, std::nullopt, generation);
      break;
    case AgentLoopOutcome::Kind::cancelled: {
      // With the mark present, the prompt finishes as not cancelled and its stop reason comes from
      // the stored answer instead of being `cancelled`.
      const bool graceful = self->consumeGracefulStop(record.conversationID);
      self->finishTurn(record.conversationID, !graceful, std::nullopt, generation);
      break;
    }
  }
}

// --- Cancelling ------------------------------------------------------------------------------------

void ACPTurnCoordinator::cancel(const SessionID& sessionID) {
  const auto record = sessions_->record(sessionID);
  if (!record) return;
  // Only the prompt running now is answered by this cancellation.
  std::optional<std::uint64_t> generation;
  // Captured before anything is stopped, because the cancellations below may cause other finishes.
  // If one of those answers first, the finish queued at the end no longer matches a running prompt
  // and does nothing.
  if (const auto turn = activeTurns_.find(sessionID); turn != activeTurns_.end()) generation = turn->second.generation;

  cancelPermissions(sessionID);
  if (const auto runner = runnerTasks_.find(sessionID); runner != runnerTasks_.end()) runner->second.cancel();
  if (retryLifecycle_) retryLifecycle_->cancelRetry(record->conversationID);
  agentLoop_->cancel(record->conversationID);

  // Without a running prompt, the permission request, retry and agent-loop turn have still been
  // told to stop; there is just no request to answer.
  if (!generation) return;
  std::weak_ptr<ACPTurnCoordinator> weak = weak_from_this();
  (void)platform::async::spawn(
      [weak, conversationID = record->conversationID, generation]() -> platform::async::Task<void> {
        if (auto self = weak.lock()) self->finishTurn(conversationID, true, std::nullopt, generation);
        co_return;
      });
}

void ACPTurnCoordinator::cancelPermissions(const SessionID& sessionID) {
  if (const auto found = permissionTasks_.find(sessionID); found != permissionTasks_.end()) {
    found->second.task.cancel();
    permissionTasks_.erase(found);
  }
  // Called even when no permission task was found, so requests the requester holds for the session
  // are cancelled either way.
  requester_->cancel(sessionID);
}

// --- Events ----------------------------------------------------------------------------------------

void ACPTurnCoordinator::finishLater(const UUID& conversationID, bool cancelled,
                                     std::optional<std::string> failureReason) {
  const ActiveTurn* turn = activeTurnForConversation(conversationID);
  if (!turn) return;
  // Copied now, not looked up when the task runs: by then the same conversation may already have a
  // newer prompt.
  const std::uint64_t generation = turn->generation;
  std::weak_ptr<ACPTurnCoordinator> weak = weak_from_this();
  (void)platform::async::spawn([weak, conversationID, cancelled, failureReason = std::move(failureReason),
                                generation]() -> platform::async::Task<void> {
    if (auto self = weak.lock()) self->finishTurn(conversationID, cancelled, failureReason, generation);
    co_return;
  });
}

// Terminal events queue their finish through finishLater instead of finishing inside the observer
// callback. `Started` records the turn id but does not count as model progress, so the watchdog
// keeps running until a later event or the streaming bridge reports some.
void ACPTurnCoordinator::handleAgentLoopEvent(const AgentLoopEvent& event) {
  if (const auto* started = event.as<AgentLoopEvent::Started>()) {
    if (ActiveTurn* turn = activeTurnForConversation(started->conversationID)) turn->turnID = started->turnID;
  } else if (const auto* received = event.as<AgentLoopEvent::ToolCallsReceived>()) {
    markLLMProgress(received->conversationID);
    announceToolCalls(received->conversationID, received->toolCalls);
  } else if (const auto* response = event.as<AgentLoopEvent::LLMResponseReceived>()) {
    markLLMProgress(response->conversationID);
  } else if (const auto* suspended = event.as<AgentLoopEvent::Suspended>()) {
    markLLMProgress(suspended->suspension.conversationID);
    handleSuspension(suspended->suspension);
  } else if (const auto* completed = event.as<AgentLoopEvent::Completed>()) {
    markLLMProgress(completed->conversationID);
    finishLater(completed->conversationID, false, std::nullopt);
  } else if (const auto* failed = event.as<AgentLoopEvent::Failed>()) {
    markLLMProgress(failed->conversationID);
    finishLater(failed->conversationID, false, failed->reason);
  } else if (const auto* cancelled = event.as<AgentLoopEvent::Cancelled>()) {
    markLLMProgress(cancelled->conversationID);
    // The mark is consumed when the event arrives and its result travels with the queued finish,
    // so it cannot carry over to a later turn of the conversation.
    const bool graceful = consumeGracefulStop(cancelled->conversationID);
    finishLater(cancelled->conversationID, !graceful, std::nullopt);
  } else if (const auto* shortened = event.as<AgentLoopEvent::PromptShortened>()) {
    tellPromptShortened(*shortened);
  }
}

void ACPTurnCoordinator::handleRetryLifecycleEvent(const AgentLoopRetryLifecycleEvent& event) {
  if (const auto* gaveUp = event.as<AgentLoopRetryLifecycleEvent::GaveUp>()) {
    // This closes the case finishTurn leaves open: a failure is ignored while a retry is under
    // way, so the prompt needs this event if the retries end without success.
    finishLater(gaveUp->conversationID, false, gaveUp->reason);
  } else if (const auto* scheduled = event.as<AgentLoopRetryLifecycleEvent::Scheduled>()) {
    announceRetry(*scheduled);
  }
}

void ACPTurnCoordinator::markLLMProgress(const UUID& conversationID) {
  const auto sessionID = activeSessionID(conversationID);
  if (!sessionID) return;
  // The flag backs up the cancellation below: a watchdog whose sleep has already ended can no
  // longer be cancelled, but it checks the flag before acting. The id came from the map, so the
  // subscript adds no entry.
  activeTurns_[*sessionID].hasLLMProgress = true;
  if (const auto watchdog = watchdogTasks_.find(*sessionID); watchdog != watchdogTasks_.end()) {
    watchdog->second.cancel();
    watchdogTasks_.erase(watchdog);
  }
}

namespace {

constexpr std::string_view paragraphBreak = "\n\n";

}  // namespace

void ACPTurnCoordinator::handleStreamDelta(const UUID& conversationID, const std::string& delta) {
  ActiveTurn* turn = activeTurnForConversation(conversationID);
  if (!turn || delta.empty()) return;
  std::optional<UUID> row;
  // The bridge's record names the message row the text belongs to; without a record the row is
  // none. A change between none and a row counts as a new row too.
  if (streaming_) {
    if (const auto found = streaming_->delivered.find(conversationID); found != streaming_->delivered.end()) {
      row = found->second.rowID;
    }
  }
  // Example: after "Done" from row A, "Next" from row B is sent as "\n\nNext". More text from row
  // A is sent unchanged, and so is text from row B if the reply had ended in a newline.
  const bool newParagraph = turn->replyEndsInsideLine && row != turn->replyRowID;
  turn->replyRowID = row;
  turn->replyEndsInsideLine = delta.back() != '\n';
  sendTextChunk(turn->sessionID, SessionUpdate::Kind::agentMessageChunk,
                newParagraph ? std::string(paragraphBreak) + delta : delta);
}

void ACPTurnCoordinator::announceRetry(const AgentLoopRetryLifecycleEvent::Scheduled& retry) {
  ActiveTurn* turn = activeTurnForConversation(retry.conversationID);
  // Without delivered output there is no fragment to explain, so the retry stays silent. A
  // finalized prompt is skipped because its closing updates are already being sent.
  if (!turn || turn->finalized || !streaming_ || !streaming_->deliveredOutput(retry.conversationID)) return;
  sendNotice(*turn, "[Retrying (" + std::to_string(retry.attempt) + "/" + std::to_string(retry.maxAttempts) + "): " +
                        retry.reason + "] The answer above broke off and starts again below.");
}

void ACPTurnCoordinator::tellPromptShortened(const AgentLoopEvent::PromptShortened& shortened) {
  ActiveTurn* turn = activeTurnForConversation(shortened.conversationID);
  if (!turn) return;
  sendNotice(*turn, ACPLocalization::promptShortened(shortened.sentBytes, shortened.totalBytes));
}

void ACPTurnCoordinator::sendNotice(ActiveTurn& turn, const std::string& notice) {
  // The lead is worked out before the flag is cleared. Since the notice ends with a blank line,
  // the flag must then be false, or the next row's text would add a second paragraph break.
  const std::string lead = turn.replyEndsInsideLine ? std::string(paragraphBreak) : std::string();
  turn.replyEndsInsideLine = false;
  sendTextChunk(turn.sessionID, SessionUpdate::Kind::agentMessageChunk, lead + notice + std::string(paragraphBreak));
}

// Thoughts leave the reply's row and line state alone, so reasoning that arrives between two
// pieces of an answer does not split its paragraph.
void ACPTurnCoordinator::handleStreamThought(const UUID& conversationID, const std::string& delta) {
  const auto sessionID = activeSessionID(conversationID);
  if (!sessionID) return;
  sendTextChunk(*sessionID, SessionUpdate::Kind::thoughtMessageChunk, delta);
}

// --- Watchdog --------------------------------------------------------------------------------------

void ACPTurnCoordinator::startWatchdog(const SessionID& sessionID) {
  // One watchdog per session: the old one is cancelled before its handle is replaced or erased.
  // Dropping the handle alone is not relied on to stop it.
  if (const auto existing = watchdogTasks_.find(sessionID); existing != watchdogTasks_.end()) existing->second.cancel();
  const auto turn = activeTurns_.find(sessionID);
  if (turn == activeTurns_.end()) {
    watchdogTasks_.erase(sessionID);
    return;
  }
  watchdogTasks_[sessionID] =
      platform::async::spawn(runWatchdog(weak_from_this(), sessionID, turn->second.generation, turnStartTimeout_));
}

platform::async::Task<void> ACPTurnCoordinator::runWatchdog(std::weak_ptr<ACPTurnCoordinator> weak, SessionID sessionID,
                                                            std::uint64_t generation, double timeout) {
  try {
    co_await platform::async::sleepFor(ACPTimeouts::duration(timeout));
  } catch (const platform::async::CancellationError&) {
    // A watchdog is cancelled once its prompt has shown progress or has ended.
    co_return;
  }
  // Locked only after the sleep, so a waiting watchdog does not keep the coordinator alive.
  auto self = weak.lock();
  if (!self) co_return;
  const auto found = self->activeTurns_.find(sessionID);
  if (found == self->activeTurns_.end()) co_return;
  // A copy, because finishTurn erases the map entry and still uses the conversation id it was
  // given by reference. Passing the entry's own field would leave that reference dangling.
  const ActiveTurn turn = found->second;
  if (turn.generation != generation || turn.finalized || turn.hasLLMProgress) co_return;

  // A `Cancelled` event raised by this call merely queues a finish, so the direct finishTurn below
  // comes first and the client gets the timeout text instead of a plain cancellation.
  self->agentLoop_->cancel(turn.conversationID);
  // Fractions are dropped for the message, so 45.9 prints as "45s". Converting a double outside
  // the range of long long is undefined, hence the clamps. The upper test uses >= because the
  // largest long long rounds up to 2^63 as a double, which no longer fits.
  const double seconds = std::trunc(self->turnStartTimeout_);
  const long long whole =
      seconds >= static_cast<double>(std::numeric_limits<long long>::max())   ? std::numeric_limits<long long>::max()
      : seconds <= static_cast<double>(std::numeric_limits<long long>::min()) ? std::numeric_limits<long long>::min()
                                                                              : static_cast<long long>(seconds);
  const std::string failure = "Agent did not produce a response (no LLM progress within " + std::to_string(whole) +
                              "s). Check that a model is configured.";
  self->finishTurn(turn.conversationID, false, failure, generation);
}

// --- Finishing -------------------------------------------------------------------------------------

void ACPTurnCoordinator::finishTurn(const UUID& conversationID, bool cancelled,
                                    const std::optional<std::string>& failureReason,
                                    std::optional<std::uint64_t> generation) {
  // These checks make finishing repeatable: no running prompt, another generation or an already
  // finalized prompt all end here without effect. A caller that passes no generation accepts
  // whichever prompt is running.
  ActiveTurn* found = activeTurnForConversation(conversationID);
  if (!found) return;
  if (generation && found->generation != *generation) return;
  if (found->finalized) return;
  // Only failures are held back during a retry. The prompt stays active, so the retried turn can
  // still complete it; cancellations and successes go through at once.
  if (!cancelled && failureReason && retryLifecycle_ && retryLifecycle_->isRetrying(conversationID)) return;

  // Set before any update or cancellation goes out, so a finish triggered by the steps below stops
  // at the check above.
  found->finalized = true;
  // The steps below work on a copy, since the entry is erased before the function ends.
  const ActiveTurn turn = *found;
  const SessionID sessionID = turn.sessionID;

  cancelPermissions(sessionID);
  if (turn.arrivalNoteID) {
    sendUpdate(sessionID, SessionUpdate::toolCallUpdate(provider_acp::ToolCallUpdate::cancelled(*turn.arrivalNoteID)));
  }
  // Taken before the announcements are forgotten.
  const PromptOutputScope scope = outputScope(turn);
  // One read serves the whole end of the prompt: the updates sent below change no message.
  const auto shared = messages_->messages(conversationID);
  const provider_message::MessageHistory& history = *shared;
  // This forgets the session's announcements, so the scope has to be taken before it. It runs
  // ahead of the stored results so that calls without a result are closed first.
  cancelPendingToolCalls(sessionID, conversationID, history);
  // A prompt cancelled before any `started` reached it has no turn of its own, so no results are
  // reported. One cancelled after that still reports what its tools finished.
  if (turn.turnID || !cancelled) reportToolResults(history, sessionID, scope);
  // Cancellation outranks failure: if both are given, the reason is still sent as text, but the
  // stop reason is `cancelled` and the stored messages stay.
  const bool failed = !cancelled && failureReason.has_value();
  if (failureReason) {
    const std::string text = turn.replyEndsInsideLine ? std::string(paragraphBreak) + *failureReason : *failureReason;
    sendUpdate(sessionID, SessionUpdate::agentMessageChunk(ContentBlock::text(text)));
  }
  if (!cancelled && !failed) sendFinalTextIfNotStreamed(history, conversationID, sessionID, scope);
  // Has to follow the final-text step, which depends on the bridge's record of whether anything
  // was delivered. Forgetting first would make a streamed answer look undelivered and send it
  // twice.
  if (streaming_) streaming_->forget(conversationID);
  // The client drops a refused prompt from its view, and with it all that came of it: it is no part
  // of what the model is sent next.
  if (failed) messages_->deleteMessages(turn.userMessageID, conversationID);

  // Stays `endTurn` when the conversation holds no assistant message, or when the newest one ended
  // for neither of the reasons tested below.
  StopReason stopReason = StopReason::endTurn;
  if (cancelled) {
    stopReason = StopReason::cancelled;
  } else if (failed) {
    stopReason = StopReason::refusal;
  } else {
    // An answer that arrived but was cut by the output limit, or withheld by the vendor, is no
    // finished answer.
    for (auto message = history.rbegin(); message != history.rend(); ++message) {
      // Tool and user messages after the answer are skipped, and the first assistant message from
      // the end decides. An older answer cut by the output limit therefore does not affect this
      // prompt.
      if (message->role != provider_message::MessageRole::assistant) continue;
      if (kit_llm::LLMStopReason::isOutputLimit(message->stopReason)) {
        stopReason = StopReason::maxTokens;
      } else if (kit_llm::LLMStopReason::isRefusal(message->stopReason)) {
        stopReason = StopReason::refusal;
      }
      break;
    }
  }

  std::optional<ACPMessage> answer;
  try {
    // If the result cannot be built, the request is still answered, with an internal error under
    // the same id, so the client is not left waiting.
    answer = ACPMessage::makeResponse(turn.requestID, ACPPromptResult{stopReason});
  } catch (...) {
    answer = ACPMessage::error(turn.requestID, ACPError::internalError());
  }
  if (onSend_) {
    // The answer goes out once the conversation's messages it reports are stored: a client is never
    // told of a turn that a killed process then loses.
    (void)platform::async::spawn(sendWhenStored(messages_, conversationID, std::move(*answer), onSend_));
  }

  // From here the session accepts a new prompt, even if the answer to this one is still waiting
  // for storage.
  activeTurns_.erase(sessionID);
  // The runner, if it still runs, ends by itself: the turn it awaits is over or cancelled.
  runnerTasks_.erase(sessionID);
  // When the watchdog itself called this function, it is past its sleep, so the cancel does not
  // interrupt the work in progress.
  if (const auto watchdog = watchdogTasks_.find(sessionID); watchdog != watchdogTasks_.end()) {
    watchdog->second.cancel();
    watchdogTasks_.erase(watchdog);
  }
  // Uses the caller's reference after the entry is gone, so `conversationID` must not refer to a
  // field inside `activeTurns_`.
  agentLoop_->setAutoReplySuppressed(false, conversationID);
}

platform::async::Task<void> ACPTurnCoordinator::sendWhenStored(std::shared_ptr<ACPMessageReading> messages,
                                                               UUID conversationID, ACPMessage answer,
                                                               SendCallback send) {
  // The task owns the message store, the answer and the callback by value, so the answer can still
  // go out after the coordinator is destroyed. Without a message store it is sent immediately.
  if (messages) co_await messages->awaitDurable(conversationID);
  send(answer);
}

}  // namespace kivo::plugin_acp
