#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Async/Continuation.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderMessage/MessageManaging.hpp"

namespace sender_test {

using kivo::platform::foundation::UUID;
using namespace kivo::provider_agent_loop;

// An agent loop the test drives by hand. Like the system's loops it reacts to an inserted user
// message: nothing while auto-reply is off for the conversation, the skipped-question resume while
// the agent's question to the user waits, else a new turn unless one runs. It reports `cancelled`
// from inside cancel() unless told otherwise; turns end only when the test says so.
class ScriptedAgentLoop final : public AgentLoopProviding {
 public:
  explicit ScriptedAgentLoop(kivo::provider_message::MessageManaging& messages) {
    insertion_ =
        messages.addMessageInsertedObserver([this](const kivo::provider_message::Message& message, const UUID& id) {
          if (message.role != kivo::provider_message::MessageRole::user || suppressed_.contains(id)) return;
          if (state(id) == AgentLoopState::suspended && suspensions_.at(id).isAskUserQuestion()) {
            continueTurn(id);
          } else if (state(id) != AgentLoopState::running) {
            begin(id);
          }
        });
  }

  bool reportsCancel = true;
  // While set, cancelAndWait cancels and then waits for finishCancelAndWait().
  bool holdsCancelAndWait = false;
  std::exception_ptr resumeError;
  int turnsStarted = 0;
  int cancelCalls = 0;

  void begin(const UUID& id) {
    ++turnsStarted;
    turns_[id] = UUID::random();
    states_[id] = AgentLoopState::running;
    suspensions_.erase(id);
    send({AgentLoopEvent::Started{id, turns_[id]}});
  }
  void complete(const UUID& id) {
    states_[id] = AgentLoopState::completed;
    send({AgentLoopEvent::Completed{id, turns_[id]}});
    answerResumes(id, AgentLoopOutcome::completed());
  }
  void fail(const UUID& id, const std::string& reason) {
    states_[id] = AgentLoopState::failed;
    send({AgentLoopEvent::Failed{id, turns_[id], reason}});
    answerResumes(id, AgentLoopOutcome::failed(reason));
  }
  void suspend(const UUID& id, AgentLoopSuspension suspension) {
    states_[id] = AgentLoopState::suspended;
    suspensions_[id] = suspension;
    send({AgentLoopEvent::Suspended{id, turns_[id], suspension}});
    answerResumes(id, AgentLoopOutcome::suspended(suspension.suspensionID));
  }

  // Any event, as if the loop sent it.
  void send(const AgentLoopEvent& event) {
    const auto snapshot = observers_;
    for (const auto& [key, observer] : snapshot) observer(event);
  }
  void finishCancelAndWait() {
    for (const auto& waiter : std::exchange(cancelWaiters_, {})) waiter.resume();
  }
  std::size_t observerCount() const { return observers_.size(); }

  std::shared_ptr<AgentLoopObserverHandle> addObserver(Observer observer) override {
    const UUID key = UUID::random();
    observers_[key] = std::move(observer);
    return std::make_shared<DefaultAgentLoopObserverHandle>([this, key] { observers_.erase(key); });
  }
  Task<AgentLoopOutcome> runTurn(UUID) override { co_return AgentLoopOutcome::failed("not used"); }
  Task<AgentLoopOutcome> resume(AgentTurnResumeRequest, UUID id) override {
    if (resumeError) std::rethrow_exception(resumeError);
    continueTurn(id);
    auto park = [this, id](kivo::platform::async::Continuation<AgentLoopOutcome> waiter) {
      resumes_[id].push_back(waiter);
    };
    co_return co_await kivo::platform::async::withContinuation<AgentLoopOutcome>(std::move(park));
  }
  void cancel(UUID id) override {
    ++cancelCalls;
    states_[id] = AgentLoopState::cancelled;
    suspensions_.erase(id);
    answerResumes(id, AgentLoopOutcome::cancelled());
    if (reportsCancel) send({AgentLoopEvent::Cancelled{id, turns_[id]}});
  }
  Task<void> cancelAndWait(UUID id) override {
    cancel(id);
    if (!holdsCancelAndWait) co_return;
    co_await kivo::platform::async::withContinuation<void>(
        [this](kivo::platform::async::Continuation<void> waiter) { cancelWaiters_.push_back(waiter); });
  }
  AgentLoopState state(UUID id) const override {
    const auto found = states_.find(id);
    return found == states_.end() ? AgentLoopState::idle : found->second;
  }
  std::optional<AgentLoopSuspension> pendingSuspension(UUID id) const override {
    const auto found = suspensions_.find(id);
    return found == suspensions_.end() ? std::nullopt : std::optional(found->second);
  }
  bool hasActiveTurn(UUID id) const override { return state(id) == AgentLoopState::running; }
  std::optional<UUID> currentTurnID(UUID id) const override {
    const auto found = turns_.find(id);
    return found == turns_.end() ? std::nullopt : std::optional(found->second);
  }
  bool isAutoReplySuppressed(UUID id) const override { return suppressed_.contains(id); }
  void setAutoReplySuppressed(bool suppressed, UUID id) override {
    if (suppressed) {
      suppressed_.insert(id);
    } else {
      suppressed_.erase(id);
    }
  }
  void setLifecycleHooks(std::shared_ptr<kivo::provider_lifecycle_hooks::LifecycleHooksProviding>) override {}

 private:
  void continueTurn(const UUID& id) {
    states_[id] = AgentLoopState::running;
    suspensions_.erase(id);
    send({AgentLoopEvent::Resumed{id, turns_[id]}});
  }
  void answerResumes(const UUID& id, const AgentLoopOutcome& outcome) {
    for (const auto& waiter : std::exchange(resumes_[id], {})) waiter.resume(outcome);
  }

  std::shared_ptr<kivo::provider_message::MessageInsertedObserverHandle> insertion_;
  std::map<UUID, Observer> observers_;
  std::map<UUID, AgentLoopState> states_;
  std::map<UUID, AgentLoopSuspension> suspensions_;
  std::map<UUID, UUID> turns_;
  std::map<UUID, std::vector<kivo::platform::async::Continuation<AgentLoopOutcome>>> resumes_;
  std::set<UUID> suppressed_;
  std::vector<kivo::platform::async::Continuation<void>> cancelWaiters_;
};

}  // namespace sender_test
