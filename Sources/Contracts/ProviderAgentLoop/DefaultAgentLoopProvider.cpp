/*
 * Starts, cancels and retries turns and answers queries from maps keyed by conversation. runTurn,
 * called directly or after a user message is inserted, records a fresh turn id, schedules a model
 * round as a separate task and then waits on a continuation. Tool calls carried by an emitted
 * event start their batch before observers see that event. The maps have no lock and rely on
 * everything running on the main actor, so they can change only where a coroutine awaits or
 * outside code is called.
 */
#include "ProviderAgentLoop/DefaultAgentLoopProvider.hpp"

#include <utility>

#include "KitLLM/Records/LLMModelID.hpp"
#include "Platform/Async/MainActor.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderAgentLoop/AgentLoopTurnEndReason.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderLifecycleHooks/LifecycleHooksProviding.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessageStreaming/MessageStreamingProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::provider_agent_loop {

using platform::async::Continuation;
using platform::async::Task;
using platform::foundation::UUID;
using provider_lifecycle_hooks::TurnEndReason;
using provider_lifecycle_hooks::TurnLifecycleContext;
using provider_llm_manager::LLMModelRoute;
using provider_message::Message;
using provider_message::MessageRole;
using provider_tool_manager::ToolManagerEvent;

namespace {

constexpr const char* turnAlreadyRunning = "turn already running";

TurnEndReason endReason(const AgentLoopOutcome& outcome) { return turnEndReason(outcome); }

// Returns a copy, so the result stays valid when the map entry is later replaced or erased.
template <class Map, class Key>
auto valueIn(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type> {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::shared_ptr<DefaultAgentLoopProvider> DefaultAgentLoopProvider::make(Services services) {
  // The private constructor rules out make_shared. Observers are attached only after the
  // shared_ptr exists, because weak_from_this() would give an empty pointer inside the
  // constructor.
  std::shared_ptr<DefaultAgentLoopProvider> provider(new DefaultAgentLoopProvider(std::move(services)));
  provider->observeMessages(provider->services_.messages());
  provider->observeToolManager(provider->services_.toolManager());
  return provider;
}

std::shared_ptr<DefaultAgentLoopProvider> DefaultAgentLoopProvider::make(
    std::shared_ptr<provider_message::MessageManaging> messages,
    std::shared_ptr<provider_llm_manager::LLMManaging> llmManager,
    std::shared_ptr<provider_tool_manager::ToolManagerProviding> toolManager,
    std::shared_ptr<provider_message_streaming::MessageStreamingProviding> streaming,
    std::shared_ptr<provider_conversation::ConversationManaging> conversations) {
  // Each closure owns a copy of its pointer, so the services live at least as long as the
  // provider.
  return make(Services{.messages = [messages] { return messages; },
                       .llmManager = [llmManager] { return llmManager; },
                       .toolManager = [toolManager] { return toolManager; },
                       .streaming = [streaming] { return streaming; },
                       .conversations = [conversations] { return conversations; }});
}

void DefaultAgentLoopProvider::observeMessages(const std::shared_ptr<provider_message::MessageManaging>& messages) {
  // If the observed store has been destroyed, lock() gives null and the comparison fails, so the
  // observer moves to the new store.
  if (messageObserver_ && observedMessages_.lock() == messages) return;
  // Cancelled before the new registration: dropping the handle alone might leave the old store
  // still reporting, and insertions there would start turns too.
  if (messageObserver_) messageObserver_->cancel();
  std::weak_ptr<DefaultAgentLoopProvider> weak = weak_from_this();
  // Captures weakly so that the registration does not keep the provider alive.
  messageObserver_ = messages->addMessageInsertedObserver([weak](const Message& message, const UUID& conversationID) {
    if (auto self = weak.lock()) self->handleInsertedMessage(message, conversationID);
  });
  observedMessages_ = messages;
}

void DefaultAgentLoopProvider::observeToolManager(
    const std::shared_ptr<provider_tool_manager::ToolManagerProviding>& toolManager) {
  if (toolManagerObserver_ && observedToolManager_.lock() == toolManager) return;
  if (toolManagerObserver_) toolManagerObserver_->cancel();
  std::weak_ptr<DefaultAgentLoopProvider> weak = weak_from_this();
  toolManagerObserver_ = toolManager->addObserver([weak](const ToolManagerEvent& event) {
    if (!event.as<ToolManagerEvent::BatchCompleted>()) return;
    // The observer is a plain callback and cannot await, so the handling runs in its own task. The
    // event is captured by copy because the reference need not outlive the callback.
    platform::async::spawn([weak, event]() -> Task<void> {
      if (auto self = weak.lock()) co_await self->handleToolManagerEvent(event);
    });
  });
  observedToolManager_ = toolManager;
}

// --- Observers and events ------------------------------------------------------------------------

std::shared_ptr<AgentLoopObserverHandle> DefaultAgentLoopProvider::addObserver(Observer observer) {
  // The random key gives each registration its own identity, so cancelling one leaves another
  // registration of the same function in place.
  const auto key = UUID::random();
  agentLoopObservers_.emplace(key, std::move(observer));
  return std::make_shared<DefaultAgentLoopObserverHandle>([weak = weak_from_this(), key] {
    if (auto self = weak.lock()) self->agentLoopObservers_.erase(key);
  });
}

// Besides telling observers, this is where tool work begins: either event kind with a non-empty
// call list starts a batch. The else-if means one event starts at most one.
void DefaultAgentLoopProvider::emit(const AgentLoopEvent& event) {
  if (const auto* received = event.as<AgentLoopEvent::ToolCallsReceived>(); received && !received->toolCalls.empty()) {
    startToolBatch(received->conversationID, received->turnID, received->toolCalls);
  } else if (const auto* response = event.as<AgentLoopEvent::LLMResponseReceived>();
             response && !response->toolCalls.empty()) {
    startToolBatch(response->conversationID, response->turnID, response->toolCalls);
  }
  // Observers may register or cancel while being called, which would invalidate an iteration over
  // the map. One cancelled during a delivery can therefore still receive that event.
  std::vector<Observer> snapshot;
  snapshot.reserve(agentLoopObservers_.size());
  for (const auto& [key, observer] : agentLoopObservers_) snapshot.push_back(observer);
  for (const auto& observer : snapshot) observer(event);
}

void DefaultAgentLoopProvider::handleInsertedMessage(const Message& message, const UUID& conversationID) {
  // Without this check the assistant messages the loop itself stores would start further turns.
  if (message.role != MessageRole::user) return;
  platform::async::spawn([weak = weak_from_this(), conversationID]() -> Task<void> {
    auto self = weak.lock();
    // Checked when the task runs, not at insertion. With two user messages in a row, the first
    // task's runTurn marks the conversation running before it first awaits, so the second task
    // finds an active turn and stops.
    if (!self || self->hasActiveTurn(conversationID)) co_return;
    (void)co_await self->runTurn(conversationID);
  });
}

// --- Turns ---------------------------------------------------------------------------------------

bool DefaultAgentLoopProvider::isCurrent(const UUID& conversationID, const UUID& turnID) const {
  // cancel() leaves the turn id in place, so the id comparison alone would still accept a
  // cancelled turn. When a newer turn clears the mark, the older one fails on the id.
  if (cancelledConversations_.contains(conversationID)) return false;
  const auto current = turnIDs_.find(conversationID);
  return current != turnIDs_.end() && current->second == turnID;
}

Task<AgentLoopOutcome> DefaultAgentLoopProvider::runTurn(UUID conversationID) {
  platform::async::assertMainActor("DefaultAgentLoopProvider.runTurn");
  // Nothing awaits between this check and the running state set below, so two starts cannot both
  // pass.
  if (hasActiveTurn(conversationID)) co_return AgentLoopOutcome::failed(turnAlreadyRunning);
  observeMessages(services_.messages());

  // Must be cleared before the hooks run; otherwise isCurrent would refuse the new turn as
  // cancelled.
  cancelledConversations_.erase(conversationID);
  lastFailures_.erase(conversationID);
  const auto turnID = UUID::random();
  turnIDs_.insert_or_assign(conversationID, turnID);
  lastTurnIDs_.insert_or_assign(conversationID, turnID);
  terminalFinishedTurns_.erase(conversationID);
  // Resolved once per start and kept for the turn. With no route the old entry is removed, so an
  // earlier turn's route is not taken for this one's.
  if (auto route = resolveModelRoute(conversationID)) {
    modelRoutes_.insert_or_assign(conversationID, std::move(*route));
  } else {
    modelRoutes_.erase(conversationID);
  }
  states_.insert_or_assign(conversationID, AgentLoopState::running);
  ++revision_;

  // The local copy keeps this registry alive through the await even if setLifecycleHooks replaces
  // it meanwhile.
  if (auto hooks = lifecycleHooks_) {
    TurnLifecycleContext started{conversationID, turnID, std::nullopt};
    co_await hooks->runTurnStarted(std::move(started));
    // A cancel (or a newer turn after one) while the hooks ran: the turn does not start its round.
    if (!isCurrent(conversationID, turnID)) co_return AgentLoopOutcome::cancelled();
  }

  emit(AgentLoopEvent{AgentLoopEvent::Started{conversationID, turnID}});
  scheduleModelRound(conversationID, turnID);
  co_return co_await waitForCompletion(conversationID);
}

Task<AgentLoopOutcome> DefaultAgentLoopProvider::waitForCompletion(UUID conversationID) {
  auto suspend = [this, conversationID](Continuation<AgentLoopOutcome> waiter) {
    addCompletionWaiter(std::move(waiter), conversationID);
  };
  co_return co_await platform::async::withContinuation<AgentLoopOutcome>(std::move(suspend));
}

// Waiters are kept in a list, so several callers can await the same conversation, and cancel()
// resumes them all.
void DefaultAgentLoopProvider::addCompletionWaiter(Continuation<AgentLoopOutcome> waiter, UUID conversationID) {
  completionWaiters_[conversationID].push_back(std::move(waiter));
}

void DefaultAgentLoopProvider::scheduleModelRound(UUID conversationID, UUID turnID) {
  // One round task per conversation: while a handle is held, a further request is dropped, so the
  // old handle must be removed before the next round is scheduled.
  if (eventTasks_.contains(conversationID)) return;
  auto task = platform::async::spawn([weak = weak_from_this(), conversationID, turnID]() -> Task<void> {
    if (auto self = weak.lock()) co_await self->runModelRound(conversationID, turnID);
  });
  eventTasks_.insert_or_assign(conversationID, std::move(task));
}

// Prefers the conversation's own model. If it has none, its id does not parse or no route exists
// for it, the manager's selected model is tried; that may give no route either.
std::optional<LLMModelRoute> DefaultAgentLoopProvider::resolveModelRoute(UUID conversationID) const {
  const auto llmManager = services_.llmManager();
  if (auto text = services_.conversations()->modelID(conversationID)) {
    if (auto modelID = kit_llm::LLMModelID::fromRawValue(*text)) {
      if (auto route = llmManager->resolveRoute(*modelID)) return route;
    }
  }
  if (auto selected = llmManager->selectedModelID()) return llmManager->resolveRoute(*selected);
  return std::nullopt;
}

void DefaultAgentLoopProvider::notifyTurnFinished(UUID conversationID, UUID turnID, const AgentLoopOutcome& outcome) {
  auto hooks = lifecycleHooks_;
  if (!hooks) return;
  // Prevents a second final report: cancelling a turn already reported as completed does not run
  // the hooks again.
  if (auto finished = valueIn(terminalFinishedTurns_, conversationID); finished && *finished == turnID) return;
  const auto reason = endReason(outcome);
  // A suspension is not final, so it is not recorded. A turn that suspends, resumes and completes
  // reports twice, first suspended, then completed.
  if (outcome.kind() != AgentLoopOutcome::Kind::suspended)
    terminalFinishedTurns_.insert_or_assign(conversationID, turnID);
  platform::async::spawn([hooks, context = TurnLifecycleContext{conversationID, turnID, reason}]() -> Task<void> {
    co_await hooks->runTurnFinished(context);
  });
}

// Also acts on a conversation without a turn: its state becomes cancelled, no hook runs and the
// event carries no turn id.
void DefaultAgentLoopProvider::cancel(UUID conversationID) {
  platform::async::assertMainActor("DefaultAgentLoopProvider.cancel");
  const auto turnID = valueIn(turnIDs_, conversationID);
  cancelledConversations_.insert(conversationID);
  suspensions_.erase(conversationID);
  pendingSuspensions_.erase(conversationID);
  suspendedTurnIDs_.erase(conversationID);
  states_.insert_or_assign(conversationID, AgentLoopState::cancelled);
  if (const auto task = eventTasks_.find(conversationID); task != eventTasks_.end()) {
    task->second.cancel();
    // Erased as well as cancelled, since a held handle counts as an active turn and would block
    // the next start.
    eventTasks_.erase(task);
  }
  // The list is taken out of the map before anyone is resumed, so a waiter that starts a new turn
  // at once adds to a fresh list and is not cancelled with the old one.
  if (auto waiters = completionWaiters_.extract(conversationID)) {
    for (const auto& waiter : waiters.mapped()) waiter.resume(AgentLoopOutcome::cancelled());
  }
  ++revision_;
  if (turnID) notifyTurnFinished(conversationID, *turnID, AgentLoopOutcome::cancelled());
  emit(AgentLoopEvent{AgentLoopEvent::Cancelled{conversationID, turnID}});
}

Task<AgentLoopOutcome> DefaultAgentLoopProvider::retryFailedTurn(UUID conversationID, UUID turnID) {
  const auto last = valueIn(lastTurnIDs_, conversationID);
  // If turn A failed and then turn B failed, only B can be retried. As runTurn assigns a new id,
  // repeating the request with B's id is refused too.
  if (!last || *last != turnID || state(conversationID) != AgentLoopState::failed) {
    throw AgentLoopError::invalidRetryRequest();
  }
  co_return co_await runTurn(conversationID);
}

void DefaultAgentLoopProvider::setLifecycleHooks(
    std::shared_ptr<provider_lifecycle_hooks::LifecycleHooksProviding> hooks) {
  lifecycleHooks_ = std::move(hooks);
}

// --- Queries -------------------------------------------------------------------------------------

AgentLoopState DefaultAgentLoopProvider::state(UUID conversationID) const {
  return valueIn(states_, conversationID).value_or(AgentLoopState::idle);
}

std::optional<AgentLoopSuspension> DefaultAgentLoopProvider::pendingSuspension(UUID conversationID) const {
  return valueIn(suspensions_, conversationID);
}

std::optional<AgentLoopFailure> DefaultAgentLoopProvider::lastFailure(UUID conversationID) const {
  return valueIn(lastFailures_, conversationID);
}

bool DefaultAgentLoopProvider::hasActiveTurn(UUID conversationID) const {
  // A held round task counts even if the state is no longer running. A suspended turn is inactive
  // once its task handle is gone.
  return eventTasks_.contains(conversationID) || state(conversationID) == AgentLoopState::running;
}

std::optional<UUID> DefaultAgentLoopProvider::currentTurnID(UUID conversationID) const {
  // Falls back to the last started turn when no current id is held.
  if (auto current = valueIn(turnIDs_, conversationID)) return current;
  return valueIn(lastTurnIDs_, conversationID);
}

}  // namespace kivo::provider_agent_loop
