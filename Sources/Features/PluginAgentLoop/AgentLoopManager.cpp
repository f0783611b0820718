/*
 * Drives each conversation's turn as a state machine kept in runtimes_, with TurnReducer deciding
 * how events change the phase. startTurn opens a turn and advanceTurn spawns its task; runTurnStep
 * asks the model and handleModelResult then repeats the request, hands out tool calls or ends the
 * turn. finishTurn claims the end once and spawns deliverTurnEnd, which runs hooks, emits the
 * event and resumes the waiters. A cancel or a newer turn can come in during a wait, so code that
 * continues afterwards looks the runtime up again and compares turn ids.
 */
#include "PluginAgentLoop/AgentLoopManager.hpp"

#include <algorithm>
#include <utility>

#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/MainActor.hpp"
#include "PluginAgentLoop/AgentLoopLog.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderAgentLoop/AgentLoopErrorText.hpp"
#include "ProviderAgentLoop/AgentLoopTurnEndReason.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMContext/LLMContextProviding.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_agent_loop {

using platform::async::Task;

using provider_agent_loop::AgentLoopError;
using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopFailure;
using provider_agent_loop::AgentLoopObserverHandle;
using provider_agent_loop::AgentLoopOutcome;
using provider_agent_loop::AgentLoopState;
using provider_agent_loop::AgentLoopSuspension;
using provider_lifecycle_hooks::TurnLifecycleContext;
using provider_llm_manager::LLMModelRoute;

std::shared_ptr<AgentLoopManager> AgentLoopManager::make(Services services) {
  // The manager has to be owned by a shared_ptr: its tasks and observer handles use
  // weak_from_this, and shared_from_this throws on an object without such an owner.
  return std::shared_ptr<AgentLoopManager>(new AgentLoopManager(std::move(services)));
}

AgentLoopManager::AgentLoopManager(Services services) : services_(std::move(services)) {}

// --- Observers -----------------------------------------------------------------------------------

std::shared_ptr<AgentLoopObserverHandle> AgentLoopManager::addObserver(Observer observer) {
  // The random key lets a handle remove just its own entry, even if the same observer was added
  // twice. The handle refers to the manager weakly and may outlive it.
  const auto key = UUID::random();
  agentLoopObservers_.emplace(key, std::move(observer));
  return std::make_shared<provider_agent_loop::DefaultAgentLoopObserverHandle>([weak = weak_from_this(), key] {
    if (auto self = weak.lock()) self->agentLoopObservers_.erase(key);
  });
}

void AgentLoopManager::emit(const AgentLoopEvent& event) {
  // Observers are called from a copy, since one of them may add or remove observers while it runs
  // and so invalidate the iteration. An observer removed in the middle of an emit still gets this
  // event.
  std::vector<Observer> snapshot;
  snapshot.reserve(agentLoopObservers_.size());
  for (const auto& [key, observer] : agentLoopObservers_) snapshot.push_back(observer);
  for (const auto& observer : snapshot) observer(event);
}

// --- Queries -------------------------------------------------------------------------------------

std::optional<TurnRuntime> AgentLoopManager::runtime(UUID conversationID) const {
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) return std::nullopt;
  return found->second;
}

// Creates the runtime when there is none. The queries use find instead, so that asking about an
// unknown conversation does not add an entry.
TurnRuntime& AgentLoopManager::runtimeFor(UUID conversationID) { return runtimes_[conversationID]; }

void AgentLoopManager::setIdleRuntimeLimit(std::size_t limit) {
  idleRuntimeLimit_ = limit;
  dropIdleRuntimes();
}

void AgentLoopManager::noteIdle(UUID conversationID) {
  // Recorded before the limit is applied, so this conversation counts towards it too.
  idleRuntimes_.touch(conversationID);
  dropIdleRuntimes();
}

void AgentLoopManager::dropIdleRuntimes() {
  const auto droppable = [this](const UUID& conversationID) {
    const auto found = runtimes_.find(conversationID);
    // An id without a runtime has nothing to lose, so a leftover idle entry may go.
    if (found == runtimes_.end()) return true;
    const auto& runtime = found->second;
    // A turn that started again, a turn end still being delivered, a wait or a resume still
    // looking at the runtime keep it.
    return !runtime.phase.isActive() && !isTaskRunning(runtime.task) &&
           !isTaskRunning(runtime.terminalNotificationTask) && !completionWaiters_.contains(conversationID) &&
           !resumingConversations_.contains(conversationID);
  };
  // Both records go together. Dropping a runtime also forgets how its last turn ended: a failed
  // conversation then reports idle, has no lastFailure, and retryFailedTurn throws for it.
  for (const auto& conversationID : idleRuntimes_.overflow(idleRuntimeLimit_, droppable)) {
    idleRuntimes_.erase(conversationID);
    runtimes_.erase(conversationID);
  }
}

std::optional<AgentLoopOutcome> AgentLoopManager::reduceStored(UUID conversationID, const TurnEvent& event) {
  // An outcome comes back when the event ends or pauses the turn, and none while it goes on. The
  // new phase is stored either way, but waiters and observers hear nothing until finishTurn is
  // called.
  auto& stored = runtimeFor(conversationID);
  // Moved in and back: a turn with many pending calls is not copied for every event.
  auto [next, outcome] = TurnReducer::reduce(std::move(stored), event);
  stored = std::move(next);
  return outcome;
}

AgentLoopState AgentLoopManager::state(UUID conversationID) const {
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) return AgentLoopState::idle;
  const auto& phase = found->second.phase;
  if (phase.as<TurnPhase::Idle>()) return AgentLoopState::idle;
  if (phase.as<TurnPhase::AwaitingUser>()) {
    // From the moment a resume begins the conversation counts as running, although its phase is
    // still AwaitingUser. This also keeps deliverTurnEnd from announcing a suspension that is
    // already being answered.
    return resumingConversations_.contains(conversationID) ? AgentLoopState::running : AgentLoopState::suspended;
  }
  if (phase.isActive()) return AgentLoopState::running;
  if (phase.as<TurnPhase::Completed>()) return AgentLoopState::completed;
  if (phase.as<TurnPhase::Failed>()) return AgentLoopState::failed;
  // A phase that none of the tests above matched is reported as cancelled, so a newly added phase
  // needs its own test here.
  return AgentLoopState::cancelled;
}

std::optional<AgentLoopSuspension> AgentLoopManager::pendingSuspension(UUID conversationID) const {
  const auto found = runtimes_.find(conversationID);
  return found == runtimes_.end() ? std::nullopt : found->second.phase.pendingSuspension();
}

std::optional<AgentLoopFailure> AgentLoopManager::lastFailure(UUID conversationID) const {
  const auto found = runtimes_.find(conversationID);
  return found == runtimes_.end() ? std::nullopt : found->second.lastFailure;
}

bool AgentLoopManager::hasActiveTurn(UUID conversationID) const {
  const auto found = runtimes_.find(conversationID);
  return found != runtimes_.end() && found->second.phase.isActive();
}

std::optional<UUID> AgentLoopManager::currentTurnID(UUID conversationID) const {
  const auto found = runtimes_.find(conversationID);
  return found == runtimes_.end() ? std::nullopt : found->second.currentTurnID();
}

bool AgentLoopManager::isAutoReplySuppressed(UUID conversationID) const {
  return autoReplySuppressed_.contains(conversationID);
}

void AgentLoopManager::setAutoReplySuppressed(bool suppressed, UUID conversationID) {
  if (suppressed) {
    autoReplySuppressed_.insert(conversationID);
  } else {
    autoReplySuppressed_.erase(conversationID);
  }
}

void AgentLoopManager::setLifecycleHooks(std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding> hooks) {
  lifecycleHooks_ = std::move(hooks);
}

// --- Shared operations ---------------------------------------------------------------------------

bool AgentLoopManager::isTurnCurrent(const UUID& conversationID, const UUID& turnID) const {
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) return false;
  const auto& runtime = found->second;
  // The tests cover different ways to lose a turn: a newer turn has another id, a turn that has
  // moved on is no longer in RequestingLLM, and a requested cancel may not have reached the phase
  // yet. The last test looks at the calling task itself.
  if (runtime.lastTurnID != turnID) return false;
  const auto* requesting = runtime.phase.as<TurnPhase::RequestingLLM>();
  if (!requesting || requesting->turnID != turnID) return false;
  if (runtime.cancelRequested) return false;
  return !platform::async::isCancelled();
}

std::optional<LLMModelRoute> AgentLoopManager::resolveModelRoute(UUID conversationID) const {
  const auto& llmManager = services_.llmManager;
  // The conversation's own model comes first. If it has none, its text does not parse, or no route
  // exists for it, the globally selected model is tried; if that has no route either, the result
  // is empty.
  if (auto text = services_.conversations->modelID(conversationID)) {
    if (auto modelID = kit_llm::LLMModelID::fromRawValue(*text)) {
      if (auto route = llmManager->resolveRoute(*modelID)) return route;
    }
  }
  if (auto selected = llmManager->selectedModelID()) return llmManager->resolveRoute(*selected);
  return std::nullopt;
}

std::optional<std::string> AgentLoopManager::currentProviderID(UUID conversationID) const {
  // The route stored by startTurn wins over the current setting, so changing the model during a
  // turn does not change the provider reported for that turn.
  if (const auto found = runtimes_.find(conversationID); found != runtimes_.end() && found->second.modelRoute) {
    return found->second.modelRoute->providerID;
  }
  if (auto route = resolveModelRoute(conversationID)) return route->providerID;
  return std::nullopt;
}

std::shared_ptr<provider_llm_context::LLMContextProviding> AgentLoopManager::contextProvider() const {
  // The resolver is asked on each call, so a replaced provider takes effect from the next call on.
  // The fallback serves when there is no resolver or it returns null.
  if (services_.contextProviderResolver) {
    if (auto current = services_.contextProviderResolver()) return current;
  }
  return services_.fallbackContextProvider;
}

std::vector<kit_llm::LLMMessage> AgentLoopManager::insertRecoveryHint(const std::string& hint,
                                                                      std::vector<kit_llm::LLMMessage> messages) {
  kit_llm::LLMMessage system;
  system.role = kit_llm::MessageRole::system;
  system.content = hint;
  // The hint goes to the end, after the conversation so far: three messages become four, with the
  // hint at index 3. The list is taken by value, so a caller that passes a copy keeps its own
  // unchanged.
  messages.push_back(std::move(system));
  return messages;
}

namespace {

// The outcome a phase stands for once the turn has ended or paused; none while it runs.
std::optional<AgentLoopOutcome> endedOutcome(const TurnPhase& phase) {
  if (phase.as<TurnPhase::AwaitingUser>()) return AgentLoopOutcome::suspended(awaitingUserResponse);
  if (const auto* failed = phase.as<TurnPhase::Failed>()) return AgentLoopOutcome::failed(failed->reason);
  if (phase.as<TurnPhase::Completed>()) return AgentLoopOutcome::completed();
  if (phase.as<TurnPhase::Cancelled>()) return AgentLoopOutcome::cancelled();
  return std::nullopt;
}

}  // namespace

Task<void> AgentLoopManager::runTurnFinishedHooks(UUID conversationID, UUID turnID, AgentLoopOutcome outcome) {
  // The local copy keeps the hooks alive while they are awaited, even if setLifecycleHooks
  // replaces them in the meantime.
  auto hooks = lifecycleHooks_;
  if (!hooks) co_return;
  const TurnLifecycleContext context{conversationID, turnID, provider_agent_loop::turnEndReason(outcome)};
  co_await hooks->runTurnFinished(context);
}

// --- Turn driver ---------------------------------------------------------------------------------

Task<AgentLoopOutcome> AgentLoopManager::runTurn(UUID conversationID) {
  co_return co_await startTurn(conversationID, std::nullopt);
}

Task<AgentLoopOutcome> AgentLoopManager::startTurn(UUID conversationID, std::optional<std::string> recoveryHint) {
  auto self = shared_from_this();
  platform::async::assertMainActor("AgentLoopManager.runTurn");
  // Checked before any state changes, so a refused start leaves the running turn as it is.
  if (hasActiveTurn(conversationID)) co_return AgentLoopOutcome::failed(turnAlreadyRunning);
  // Taken off the idle list, so that dropIdleRuntimes does not consider a conversation whose turn
  // is starting.
  idleRuntimes_.erase(conversationID);
  const auto turnID = UUID::random();
  const TurnEvent start{TurnEvent::StartTurn{turnID}};
  auto outcome = reduceStored(conversationID, start);
  auto& started = runtimeFor(conversationID);
  started.modelRoute = resolveModelRoute(conversationID);
  // A retry passes the hint of the failed turn; runTurn passes none, which clears a hint left by
  // an earlier failure. If the reducer refused the start, the old hint stays.
  if (!outcome) started.llmRecoveryHint = std::move(recoveryHint);
  if (outcome) co_return *outcome;

  if (auto hooks = lifecycleHooks_) {
    const TurnLifecycleContext context{conversationID, turnID, std::nullopt};
    co_await hooks->runTurnStarted(context);
  }
  // A cancel while the hooks ran has ended the turn already.
  if (const auto found = runtimes_.find(conversationID);
      found != runtimes_.end() && found->second.lastTurnID == turnID && found->second.phase.isActive()) {
    // Emitted before the task is spawned, so observers learn of the turn before its first model
    // request.
    emit(AgentLoopEvent{AgentLoopEvent::Started{conversationID, turnID}});
    advanceTurn(conversationID, turnID, true);
  }
  // Reached after a cancel during the hooks too: the phase has then already ended, and the wait
  // returns that outcome at once.
  co_return co_await awaitTurnOutcome(conversationID, turnID);
}

void AgentLoopManager::advanceTurn(UUID conversationID, UUID turnID, bool firstRequest) {
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) {
    agent_loop_log::manager().error(platform::log::pub(t()), "无法推进 AgentLoop：找不到会话运行时 conversation=",
                                    agent_loop_log::shortID(conversationID));
    return;
  }
  // A conversation has at most one turn task. Code that wants the next step while it is itself
  // running in the stored task must clear the handle first, as handleModelResult does, or the step
  // is refused here and only logged.
  if (isTaskRunning(found->second.task)) {
    agent_loop_log::manager().error(platform::log::pub(t()), "无法推进 AgentLoop：会话仍有运行中的任务 conversation=",
                                    agent_loop_log::shortID(conversationID),
                                    ", turn=", agent_loop_log::shortID(turnID));
    return;
  }
  // The task holds the manager weakly until it runs, so a spawned step does not by itself keep the
  // manager alive. From runTurnStep on, a strong reference lasts across the waits.
  found->second.task =
      platform::async::spawn([weak = weak_from_this(), conversationID, turnID, firstRequest]() -> Task<void> {
        auto self = weak.lock();
        if (!self) {
          agent_loop_log::manager().error(
              platform::log::pub(t()),
              "无法推进 AgentLoop：AgentLoopManager 已释放 conversation=", agent_loop_log::shortID(conversationID),
              ", turn=", agent_loop_log::shortID(turnID));
          co_return;
        }
        // Inside the turn's task, so that a cancel ends the wait; the step looks at the turn again.
        if (firstRequest) co_await self->services_.toolManager->arrivingTools(conversationID);
        co_await self->runTurnStep(conversationID, turnID);
      });
}

Task<void> AgentLoopManager::runTurnStep(UUID conversationID, UUID turnID) {
  auto self = shared_from_this();
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) {
    failTurn(conversationID, turnID, "runtime not found");
    co_return;
  }
  // Another id means that a newer turn owns the runtime, so this late step leaves without touching
  // it.
  if (found->second.lastTurnID != turnID) co_return;
  if (platform::async::isCancelled()) co_return;
  // A cancel can be requested while the phase is still open. The step then turns the request into
  // a Cancel event and ends the turn instead of calling the model.
  if (found->second.cancelRequested && !found->second.phase.isTerminal()) {
    const TurnEvent cancelEvent{TurnEvent::Cancel{}};
    if (auto outcome = reduceStored(conversationID, cancelEvent)) finishTurn(conversationID, turnID, *outcome);
    co_return;
  }

  // This refers into runtimes_, so it must not be used after the wait for the model, when the
  // entry may have changed or gone.
  const auto& phase = found->second.phase;
  if (phase.as<TurnPhase::RequestingLLM>()) {
    auto result = co_await requestLLM(conversationID, turnID, true);
    handleModelResult(conversationID, turnID, std::move(result));
  } else if (const auto* executing = phase.as<TurnPhase::ExecutingTools>()) {
    // A batch with pending calls needs nothing from this step. An empty one has no result to wait
    // for that could move the turn on, so it fails instead of hanging.
    if (executing->pendingToolCalls.empty()) failTurn(conversationID, turnID, "empty tool batch");
  } else if (const auto* awaiting = phase.as<TurnPhase::AwaitingUser>()) {
    failTurn(conversationID, turnID, awaiting->suspension.suspensionID);
  } else if (phase.as<TurnPhase::Idle>()) {
    failTurn(conversationID, turnID, "unexpected non-terminal state");
  } else if (auto outcome = endedOutcome(phase)) {
    finishTurn(conversationID, turnID, *outcome);
  }
}

void AgentLoopManager::handleModelResult(UUID conversationID, UUID turnID, LLMRequestResult result) {
  if (platform::async::isCancelled()) return;
  {
    // The answer may arrive after a cancel, after a newer turn has begun, or when the phase has
    // moved on. It is discarded in these cases, so that it cannot change a turn it does not belong
    // to.
    const auto found = runtimes_.find(conversationID);
    if (found == runtimes_.end() || found->second.lastTurnID != turnID || found->second.cancelRequested) return;
    const auto* requesting = found->second.phase.as<TurnPhase::RequestingLLM>();
    if (!requesting || requesting->turnID != turnID) return;
  }
  if (result.kind == LLMRequestResult::Kind::cancelled) return;

  if (result.kind == LLMRequestResult::Kind::failure) {
    // The reason is the text users are shown for the error (the content of the error message), as
    // the protocol server passes it on to the editor.
    const auto reason = provider_agent_loop::AgentLoopErrorText::localizedDescription(result.error);
    cancelSpeculativeToolCalls(conversationID);
    // A recoverable failure does not always lead to another request: the reducer may still return
    // an outcome, and the turn then ends as it would for LLMFailed. Without an outcome, the same
    // turn asks the model again.
    const TurnEvent event = result.recoverable ? TurnEvent{TurnEvent::LLMRetryableFailure{reason}}
                                               : TurnEvent{TurnEvent::LLMFailed{reason}};
    auto outcome = reduceStored(conversationID, event);
    auto& runtime = runtimeFor(conversationID);
    if (outcome) {
      const auto& route = runtime.modelRoute;
      // lastFailure is set before finishTurn, so an observer of the Failed event can already read
      // it. The route is the one the turn started with.
      runtime.lastFailure =
          AgentLoopFailure::fromError(result.error, route ? std::optional(route->providerID) : std::nullopt,
                                      route ? std::optional(route->modelName) : std::nullopt);
      // A retry of the turn tells the model that the call it began did not arrive; after an answer
      // cut elsewhere (or none at all) there is nothing to tell.
      if (result.cutToolCall) {
        runtime.llmRecoveryHint = llmRecoveryHintText;
      } else {
        runtime.llmRecoveryHint.reset();
      }
      appendErrorMessage(conversationID, turnID, result.error, result.reasoningContent);
      finishTurn(conversationID, turnID, *outcome);
    } else {
      // This code runs inside the stored task, so advanceTurn would take it for a running one and
      // refuse the retry.
      runtime.task = {};
      advanceTurn(conversationID, turnID);
    }
    return;
  }

  // The calls that run: those the request did not answer already.
  std::vector<MessageToolCall> calls;
  if (result.response.toolCalls) {
    for (const auto& call : *result.response.toolCalls) {
      // For example, with calls a, b and c in the response and b in answeredToolCallIDs, only a
      // and c are collected.
      if (result.answeredToolCallIDs.contains(call.id)) continue;
      calls.push_back(MessageToolCall{.id = call.id, .name = call.name, .arguments = call.arguments});
    }
  }
  auto [reusable, running] = takeSpeculativeResults(conversationID, calls);
  // answeredToolCallIDs is moved away here, so the loop above that reads it has to come first.
  const TurnEvent responded{
      TurnEvent::LLMResponded{result.response, result.assistantMessageID, std::move(result.answeredToolCallIDs)}};
  if (auto outcome = reduceStored(conversationID, responded)) {
    finishTurn(conversationID, turnID, *outcome);
    return;
  }
  auto remaining = applySpeculativeResults(reusable, running, calls, conversationID, turnID, result.assistantMessageID);
  // Looked up afresh, since the event and the speculative results have been applied in between and
  // may have ended the turn.
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) return;
  found->second.task = {};
  if (found->second.phase.isTerminal()) return;
  // Back in RequestingLLM, the turn has all its tool results and goes straight on to the next
  // request. Otherwise observers are given the calls that remain; if two of three were settled by
  // speculative results, the event carries one.
  if (found->second.phase.as<TurnPhase::RequestingLLM>()) {
    continueAfterToolResults(conversationID, turnID);
  } else if (!remaining.empty()) {
    emit(AgentLoopEvent{
        AgentLoopEvent::ToolCallsReceived{conversationID, turnID, result.assistantMessageID, std::move(remaining)}});
  }
}

void AgentLoopManager::failTurn(UUID conversationID, UUID turnID, const std::string& reason) {
  auto& runtime = runtimeFor(conversationID);
  // When the runtime was missing, runtimeFor has just created one without a turn id. It takes over
  // this turn's id, so that the failure can be recorded and delivered instead of being lost.
  if (!runtime.lastTurnID) runtime.lastTurnID = turnID;
  if (runtime.lastTurnID != turnID) return;
  // Set directly instead of through the reducer, so the failure applies whatever phase the turn
  // was in. finishTurn accepts it because phase and outcome carry the same reason.
  runtime.phase.value = TurnPhase::Failed{reason};
  runtime.clearSpeculativeState();
  finishTurn(conversationID, turnID, AgentLoopOutcome::failed(reason));
}

void AgentLoopManager::finishTurn(UUID conversationID, UUID turnID, const AgentLoopOutcome& outcome) {
  const auto found = runtimes_.find(conversationID);
  if (found == runtimes_.end()) return;
  auto& runtime = found->second;
  // The outcome has to match the stored phase. A caller that reports completion after the turn was
  // cancelled is ignored, and so is a caller from an older turn.
  if (runtime.lastTurnID != turnID || endedOutcome(runtime.phase) != outcome) return;
  if (runtime.completionDelivered) return;
  // Marked before the delivery is spawned, so that a second call for the same end returns above
  // and the waiters and observers are not told twice.
  runtime.completionDelivered = true;
  runtime.task = {};
  // Copied now, because a resume may change the phase before the spawned task runs. deliverTurnEnd
  // compares this copy with the phase it finds.
  auto suspension = runtime.phase.pendingSuspension();

  std::vector<CompletionWaiter> taken;
  if (const auto waiters = completionWaiters_.find(conversationID); waiters != completionWaiters_.end()) {
    std::vector<CompletionWaiter> kept;
    // Waiters for other turns stay enlisted: with waiters for turns A, B and A, the end of A takes
    // two and keeps one. A waiter that arrives later finds the ended phase in waitForCompletion
    // and needs no place in the list.
    for (auto& waiter : waiters->second) (waiter.turnID == turnID ? taken : kept).push_back(std::move(waiter));
    if (kept.empty()) {
      completionWaiters_.erase(waiters);
    } else {
      waiters->second = std::move(kept);
    }
  }
  // The handle is stored so that cancelAndWait can await the delivery, and so that
  // dropIdleRuntimes keeps the runtime until it is done.
  runtime.terminalNotificationTask =
      platform::async::spawn([weak = weak_from_this(), conversationID, turnID, outcome,
                              suspension = std::move(suspension), taken = std::move(taken)]() mutable -> Task<void> {
        auto self = weak.lock();
        if (!self) {
          agent_loop_log::manager().error(
              platform::log::pub(t()),
              "无法完成 AgentLoop 回合：AgentLoopManager 已释放 conversation=", agent_loop_log::shortID(conversationID),
              ", turn=", agent_loop_log::shortID(turnID));
          // No one is left to answer a later wait: the waiters get the outcome now.
          for (const auto& waiter : taken) waiter.continuation.resume(outcome);
          co_return;
        }
        co_await self->deliverTurnEnd(conversationID, turnID, outcome, std::move(suspension), std::move(taken));
      });
}

Task<void> AgentLoopManager::deliverTurnEnd(UUID conversationID, UUID turnID, AgentLoopOutcome outcome,
                                            std::optional<AgentLoopSuspension> suspension,
                                            std::vector<CompletionWaiter> waiters) {
  auto self = shared_from_this();
  // The order is fixed: hooks first, then the event, then the waiters. The caller of runTurn
  // therefore continues only after the finish hooks have run and the observers have been called.
  co_await runTurnFinishedHooks(conversationID, turnID, outcome);
  switch (outcome.kind()) {
    case AgentLoopOutcome::Kind::failed:
      emit(AgentLoopEvent{AgentLoopEvent::Failed{conversationID, turnID, outcome.text()}});
      break;
    case AgentLoopOutcome::Kind::completed:
      emit(AgentLoopEvent{AgentLoopEvent::Completed{conversationID, turnID}});
      break;
    case AgentLoopOutcome::Kind::cancelled:
      emit(AgentLoopEvent{AgentLoopEvent::Cancelled{conversationID, turnID}});
      break;
    case AgentLoopOutcome::Kind::suspended: {
      // The user may have answered while the hooks ran. The event goes out only if the same turn
      // still waits on the same suspension and no resume has begun; the waiters get the suspended
      // outcome in any case.
      if (resumingConversations_.contains(conversationID) || !suspension) break;
      const auto found = runtimes_.find(conversationID);
      if (found == runtimes_.end() || found->second.lastTurnID != turnID) break;
      const auto* awaiting = found->second.phase.as<TurnPhase::AwaitingUser>();
      if (!awaiting || awaiting->turnID != turnID || awaiting->suspension.suspensionID != suspension->suspensionID)
        break;
      if (state(conversationID) != AgentLoopState::suspended) break;
      emit(AgentLoopEvent{AgentLoopEvent::Suspended{conversationID, turnID, awaiting->suspension}});
      break;
    }
  }
  for (const auto& waiter : waiters) waiter.continuation.resume(outcome);
  // A suspended turn is not noted as idle, as its runtime holds the suspension that a resume
  // needs.
  if (outcome.kind() != AgentLoopOutcome::Kind::suspended) noteIdle(conversationID);
}

Task<AgentLoopOutcome> AgentLoopManager::waitForCompletion(UUID conversationID, UUID turnID) {
  if (const auto found = runtimes_.find(conversationID);
      found != runtimes_.end() && found->second.lastTurnID == turnID) {
    // finishTurn may already have taken the waiters of an ended turn, so enlisting now could wait
    // forever. The outcome is read from the phase instead.
    if (auto outcome = endedOutcome(found->second.phase)) co_return *outcome;
  }
  if (platform::async::isCancelled()) co_return AgentLoopOutcome::cancelled();
  // The lambda uses a bare this, so the caller must keep the manager alive during the wait, as
  // awaitTurnOutcome does with self.
  auto enlist = [this, conversationID, turnID](platform::async::Continuation<AgentLoopOutcome> waiter) {
    completionWaiters_[conversationID].push_back(CompletionWaiter{turnID, std::move(waiter)});
  };
  co_return co_await platform::async::withContinuation<AgentLoopOutcome>(std::move(enlist));
}

Task<AgentLoopOutcome> AgentLoopManager::awaitTurnOutcome(UUID conversationID, UUID turnID) {
  auto self = shared_from_this();
  // Cancelling the task that waits for the turn cancels the turn too. The id is compared when the
  // spawned task runs: if turn A's caller is cancelled after turn B has begun, B is left alone.
  // The local registration lasts as long as the wait.
  auto registration = platform::async::onCancel([weak = weak_from_this(), conversationID, turnID] {
    platform::async::spawn([weak, conversationID, turnID]() -> Task<void> {
      auto self = weak.lock();
      if (!self) co_return;
      if (const auto found = self->runtimes_.find(conversationID);
          found != self->runtimes_.end() && found->second.lastTurnID == turnID) {
        self->cancel(conversationID);
      }
    });
  });
  co_return co_await waitForCompletion(conversationID, turnID);
}

Task<void> AgentLoopManager::cancelAndWait(UUID conversationID) {
  auto self = shared_from_this();
  platform::async::TaskHandle<void> task;
  // Read before the cancel, because finishTurn clears runtime.task and the handle would be lost.
  // The notification task is read afterwards, since the cancel may be what creates it.
  if (const auto found = runtimes_.find(conversationID); found != runtimes_.end()) task = found->second.task;
  cancel(conversationID);
  platform::async::TaskHandle<void> notification;
  if (const auto found = runtimes_.find(conversationID); found != runtimes_.end()) {
    notification = found->second.terminalNotificationTask;
  }
  if (task.valid()) {
    // Only the end of the task matters here, so its error is dropped and the notification is still
    // awaited. Called from the turn's own task or from its finish hooks, this function would wait
    // for itself.
    try {
      co_await task.value();
    } catch (...) {
    }
  }
  if (notification.valid()) {
    try {
      co_await notification.value();
    } catch (...) {
    }
  }
}

Task<AgentLoopOutcome> AgentLoopManager::retryFailedTurn(UUID conversationID, UUID turnID) {
  const auto found = runtimes_.find(conversationID);
  // Only the conversation's latest turn can be retried, and only while its phase is Failed. A
  // runtime that has been dropped as idle counts as no such turn, so this throws for it too.
  if (found == runtimes_.end() || found->second.lastTurnID != turnID || !found->second.phase.as<TurnPhase::Failed>()) {
    throw AgentLoopError::invalidRetryRequest();
  }
  // The hint is copied out first because startTurn writes this same field. The retry runs as a new
  // turn with a new id, and the hint is what it carries over from the failed one.
  auto hint = found->second.llmRecoveryHint;
  co_return co_await startTurn(conversationID, std::move(hint));
}

}  // namespace kivo::plugin_agent_loop
