#include "PluginAgentLoopRetry/AgentLoopRetryCoordinator.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KitLLM/Service/ProviderRetryPolicy.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Foundation/Random.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Observation/NoopObservationHandle.hpp"
#include "ProviderAgentLoop/AgentLoopErrorText.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderMessage/MessageTimelineEvent.hpp"

namespace kivo::plugin_agent_loop_retry {

using platform::async::Task;
using provider_agent_loop::AgentLoopEvent;
using provider_agent_loop::AgentLoopFailure;
using provider_agent_loop::AgentLoopOutcome;
using provider_agent_loop::AgentLoopRetryLifecycleEvent;
using provider_agent_loop::AgentLoopState;
using provider_message::Message;
using provider_message::MessageTimelineEvent;

namespace {

const platform::log::Logger& retryLog() {
  static const platform::log::Logger logger("com.vorlane.kivo.plugin.agent-loop-retry", "AgentLoopRetryPlugin");
  return logger;
}

bool isRetryableKind(AgentLoopFailure::Kind kind) {
  switch (kind) {
    case AgentLoopFailure::Kind::network:
    case AgentLoopFailure::Kind::timeout:
    case AgentLoopFailure::Kind::rateLimited:
    case AgentLoopFailure::Kind::server:
    case AgentLoopFailure::Kind::incompleteStream:
    case AgentLoopFailure::Kind::decoding:
    case AgentLoopFailure::Kind::emptyResponse:
      return true;
    default:
      return false;
  }
}

// The reason a status row gives: the failure's message, else its kind's name.
std::string reasonText(const AgentLoopFailure& failure) {
  return failure.message.empty() ? std::string(provider_agent_loop::toString(failure.kind)) : failure.message;
}

void replaceFirst(std::string& text, std::string_view placeholder, const std::string& value) {
  if (const auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

// --- Adapters ------------------------------------------------------------------------------------

AgentLoopRetryCapabilityAdapter::AgentLoopRetryCapabilityAdapter(
    std::shared_ptr<provider_agent_loop::AgentLoopProviding> agentLoop,
    std::shared_ptr<provider_conversation::ConversationManaging> conversations)
    : agentLoop_(std::move(agentLoop)), conversations_(std::move(conversations)) {}

std::shared_ptr<AgentLoopRetryObserverHandle> AgentLoopRetryCapabilityAdapter::observeEvents(
    std::function<void(const AgentLoopRetryEvent&)> callback) {
  auto handle = agentLoop_->addObserver([callback = std::move(callback)](const AgentLoopEvent& event) {
    using Kind = AgentLoopRetryEvent::Kind;
    if (const auto* started = event.as<AgentLoopEvent::Started>()) {
      callback({Kind::started, started->conversationID, started->turnID});
    } else if (const auto* failed = event.as<AgentLoopEvent::Failed>()) {
      callback({Kind::failed, failed->conversationID, failed->turnID});
    } else if (event.as<AgentLoopEvent::Completed>() || event.as<AgentLoopEvent::Cancelled>()) {
      callback({Kind::settled, event.conversationID(), std::nullopt});
    } else if (!event.as<AgentLoopEvent::Suspended>() && !event.as<AgentLoopEvent::PromptShortened>()) {
      callback({Kind::progressReceived, event.conversationID(), std::nullopt});
    }
  });
  return handle;
}

std::shared_ptr<AgentLoopRetryObserverHandle> AgentLoopRetryCapabilityAdapter::observeConversationDeletions(
    std::function<void(UUID)> callback) {
  if (!conversations_) return std::make_shared<platform::observation::NoopObservationHandle>();
  return conversations_->addConversationObserver(
      [callback = std::move(callback)](const provider_conversation::ConversationEvent& event) {
        if (event.kind == provider_conversation::ConversationEvent::Kind::deleted && event.conversationID) {
          callback(*event.conversationID);
        }
      });
}

std::optional<AgentLoopFailure> AgentLoopRetryCapabilityAdapter::lastFailure(UUID conversationID) const {
  return agentLoop_->lastFailure(conversationID);
}

AgentLoopState AgentLoopRetryCapabilityAdapter::loopState(UUID conversationID) const {
  return agentLoop_->state(conversationID);
}

bool AgentLoopRetryCapabilityAdapter::conversationExists(UUID conversationID) const {
  if (!conversations_) return true;
  const auto all = conversations_->conversations();
  return std::any_of(all.begin(), all.end(), [&](const auto& summary) { return summary.id == conversationID; });
}

Task<AgentLoopOutcome> AgentLoopRetryCapabilityAdapter::retryFailedTurn(UUID conversationID, UUID turnID) {
  co_return co_await agentLoop_->retryFailedTurn(conversationID, turnID);
}

void AgentLoopRetryMessageCapabilityAdapter::append(Message message, UUID conversationID) {
  messages_->insertMessage(std::move(message), conversationID);
}

// --- Coordinator ---------------------------------------------------------------------------------

std::shared_ptr<AgentLoopRetryCoordinator> AgentLoopRetryCoordinator::make(
    std::shared_ptr<AgentLoopRetryCapability> loop, std::shared_ptr<AgentLoopRetryMessageCapability> messages,
    std::int64_t maxAttempts, Sleeper sleeper, LifecycleCallback onLifecycleEvent) {
  std::shared_ptr<AgentLoopRetryCoordinator> coordinator(new AgentLoopRetryCoordinator());
  coordinator->loop_ = std::move(loop);
  coordinator->messages_ = std::move(messages);
  coordinator->maxAttempts_ = std::max<std::int64_t>(maxAttempts, 0);
  coordinator->sleeper_ = std::move(sleeper);
  coordinator->onLifecycleEvent_ = std::move(onLifecycleEvent);
  std::weak_ptr<AgentLoopRetryCoordinator> weak = coordinator;
  coordinator->observerHandle_ = coordinator->loop_->observeEvents([weak](const AgentLoopRetryEvent& event) {
    if (auto self = weak.lock()) self->handle(event);
  });
  coordinator->deletionObserverHandle_ = coordinator->loop_->observeConversationDeletions([weak](UUID conversationID) {
    if (auto self = weak.lock()) self->cancelRetry(conversationID);
  });
  return coordinator;
}

void AgentLoopRetryCoordinator::emit(AgentLoopRetryLifecycleEvent event) const {
  if (onLifecycleEvent_) onLifecycleEvent_(event);
}

void AgentLoopRetryCoordinator::cancelRetry(UUID conversationID) {
  const auto found = states_.find(conversationID);
  if (found == states_.end()) return;
  auto task = found->second.retryTask;
  states_.erase(found);
  if (task.valid()) task.cancel();
}

void AgentLoopRetryCoordinator::stop() {
  if (observerHandle_) observerHandle_->cancel();
  observerHandle_.reset();
  if (deletionObserverHandle_) deletionObserverHandle_->cancel();
  deletionObserverHandle_.reset();
  auto states = std::move(states_);
  states_.clear();
  for (auto& [conversationID, state] : states) {
    if (state.retryTask.valid()) state.retryTask.cancel();
  }
}

void AgentLoopRetryCoordinator::handle(const AgentLoopRetryEvent& event) {
  const auto found = states_.find(event.conversationID);
  switch (event.kind) {
    case AgentLoopRetryEvent::Kind::settled:
      cancelRetry(event.conversationID);
      break;
    case AgentLoopRetryEvent::Kind::progressReceived:
      if (found != states_.end() && found->second.attempts >= 1) found->second.attempts = 0;
      break;
    case AgentLoopRetryEvent::Kind::started:
      if (found == states_.end()) break;
      if (found->second.retryLaunchInFlight) {
        found->second.retryLaunchInFlight = false;
        found->second.retryStartPending = false;
        if (event.turnID) found->second.failedTurnID = *event.turnID;
      } else {
        cancelRetry(event.conversationID);
      }
      break;
    case AgentLoopRetryEvent::Kind::failed:
      if (event.turnID) scheduleAfterFailure(event.conversationID, *event.turnID);
      break;
  }
}

void AgentLoopRetryCoordinator::scheduleAfterFailure(UUID conversationID, UUID turnID) {
  const auto failure = loop_->lastFailure(conversationID);
  const auto found = states_.find(conversationID);
  const bool hadEntry = found != states_.end();
  const bool retryable = failure && isRetryableKind(failure->kind) && maxAttempts_ >= 1;
  if (!retryable) {
    cancelRetry(conversationID);
    if (hadEntry && failure) {
      emit(AgentLoopRetryLifecycleEvent{AgentLoopRetryLifecycleEvent::GaveUp{conversationID, failure->message}});
    }
    return;
  }
  const auto done = hadEntry ? found->second.attempts : 0;
  if (done >= maxAttempts_) {
    cancelRetry(conversationID);
    retryLog().error("Gave up after ", platform::log::pub(std::to_string(done)), " retries for conversation ",
                     platform::log::pub(conversationID.uuidString()), ": ", platform::log::pub(failure->message));
    emit(AgentLoopRetryLifecycleEvent{AgentLoopRetryLifecycleEvent::GaveUp{conversationID, failure->message}});
    return;
  }
  if (hadEntry && found->second.retryStartPending && found->second.retryTask.valid()) found->second.retryTask.cancel();
  const auto attempt = done + 1;
  states_.insert_or_assign(conversationID, RetryState{attempt, turnID, true, false, {}});
  emit(AgentLoopRetryLifecycleEvent{
      AgentLoopRetryLifecycleEvent::Scheduled{conversationID, attempt, maxAttempts_, reasonText(*failure)}});
  const auto entry = states_.find(conversationID);
  if (entry == states_.end()) return;
  entry->second.retryTask = platform::async::spawn(
      [weak = weak_from_this(), conversationID, turnID, attempt, failure = *failure]() -> Task<void> {
        if (auto self = weak.lock()) co_await self->retry(conversationID, turnID, attempt, failure);
      });
}

bool AgentLoopRetryCoordinator::isStillValid(UUID conversationID, UUID turnID, std::int64_t attempt) const {
  if (platform::async::isCancelled()) return false;
  const auto found = states_.find(conversationID);
  if (found == states_.end()) return false;
  const auto& state = found->second;
  return state.attempts == attempt && state.failedTurnID == turnID && state.retryStartPending &&
         loop_->loopState(conversationID) == AgentLoopState::failed && loop_->conversationExists(conversationID);
}

Task<void> AgentLoopRetryCoordinator::retry(UUID conversationID, UUID turnID, std::int64_t attempt,
                                            AgentLoopFailure failure) {
  auto self = shared_from_this();
  if (!isStillValid(conversationID, turnID, attempt)) co_return;
  messages_->append(statusRow(conversationID, turnID, attempt, failure), conversationID);
  const double delay =
      failure.retryAfterSeconds && *failure.retryAfterSeconds > 0
          ? std::min(*failure.retryAfterSeconds, maxRetryDelaySeconds)
          : kit_llm::ProviderRetryBackoff::delay(retryBaseDelaySeconds, attempt, platform::foundation::randomUnit());
  if (delay > 0) {
    try {
      co_await sleeper_(delay);
    } catch (...) {
      co_return;
    }
    if (!isStillValid(conversationID, turnID, attempt)) co_return;
  }
  if (const auto found = states_.find(conversationID); found != states_.end()) found->second.retryLaunchInFlight = true;

  std::optional<AgentLoopOutcome> outcome;
  std::exception_ptr error;
  try {
    outcome = co_await loop_->retryFailedTurn(conversationID, turnID);
  } catch (...) {
    error = std::current_exception();
  }
  const auto found = states_.find(conversationID);
  const bool sameAttempt = found != states_.end() && found->second.attempts == attempt;
  if (error) {
    if (!sameAttempt) co_return;
    const auto reason = provider_agent_loop::AgentLoopErrorText::localizedDescription(error);
    retryLog().error("Retry request rejected for conversation ", platform::log::pub(conversationID.uuidString()), ": ",
                     platform::log::pub(reason));
    states_.erase(found);
    emit(AgentLoopRetryLifecycleEvent{AgentLoopRetryLifecycleEvent::GaveUp{conversationID, reason}});
    co_return;
  }
  switch (outcome->kind()) {
    case AgentLoopOutcome::Kind::suspended:
      if (sameAttempt) {
        found->second.retryStartPending = false;
        found->second.retryTask = {};
      }
      break;
    case AgentLoopOutcome::Kind::completed:
    case AgentLoopOutcome::Kind::cancelled:
      cancelRetry(conversationID);
      break;
    case AgentLoopOutcome::Kind::failed:
      break;
  }
}

std::string AgentLoopRetryCoordinator::statusText(std::int64_t attempt, std::int64_t maxAttempts,
                                                  const std::string& reason) {
  static const auto bundle = localization_kit::KivoLocalization::bundleBesideExecutable(
      "KivoPluginAgentLoopRetry_PluginAgentLoopRetry.bundle");
  auto text = localization_kit::KivoLocalization::string(statusFormat, bundle, "Localizable",
                                                         localization_kit::Locale::current());
  replaceFirst(text, "%lld", std::to_string(attempt));
  replaceFirst(text, "%lld", std::to_string(maxAttempts));
  replaceFirst(text, "%@", reason);
  return text;
}

Message AgentLoopRetryCoordinator::statusRow(UUID conversationID, UUID turnID, std::int64_t attempt,
                                             const AgentLoopFailure& failure) const {
  const auto kind = std::string(provider_agent_loop::toString(failure.kind));
  Message row{.id = UUID::random(),
              .conversationID = conversationID,
              .role = provider_message::MessageRole::system,
              .content = statusText(attempt, maxAttempts_, reasonText(failure)),
              .createdAt = platform::foundation::Date::now(),
              .turnID = turnID};
  auto& metadata = row.metadata;
  metadata.emplace(MessageTimelineEvent::metadataKey, MessageTimelineEvent::agentLoopRetry);
  metadata.emplace(MessageTimelineEvent::agentLoopRetryAttemptKey, std::to_string(attempt));
  metadata.emplace(MessageTimelineEvent::agentLoopRetryMaxAttemptsKey, std::to_string(maxAttempts_));
  metadata.emplace(MessageTimelineEvent::agentLoopRetryReasonKey, failure.message);
  metadata.emplace(MessageTimelineEvent::agentLoopRetryKindKey, kind);
  if (failure.providerID) metadata.emplace(MessageTimelineEvent::agentLoopRetryProviderIDKey, *failure.providerID);
  if (failure.modelName) metadata.emplace(MessageTimelineEvent::agentLoopRetryModelNameKey, *failure.modelName);
  if (failure.httpStatusCode) {
    metadata.emplace(MessageTimelineEvent::agentLoopRetryHTTPStatusCodeKey, std::to_string(*failure.httpStatusCode));
  }
  if (failure.retryAfterSeconds && *failure.retryAfterSeconds > 0) {
    metadata.emplace(MessageTimelineEvent::agentLoopRetryRetryAfterKey,
                     std::to_string(static_cast<std::int64_t>(std::llround(*failure.retryAfterSeconds))));
  }
  row.providerID = failure.providerID;
  row.modelName = failure.modelName;
  row.rawErrorDetail = failure.message;
  row.httpStatusCode = failure.httpStatusCode;
  row.renderKind = std::string(MessageTimelineEvent::agentLoopRetryRenderKind);
  row.preferredRendererID = "core-agent-loop-retry";
  return row;
}

}  // namespace kivo::plugin_agent_loop_retry
