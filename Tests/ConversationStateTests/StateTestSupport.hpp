/*
 * Stands in for the agent loop and the tool manager, so tests can decide exactly which events
 * arrive and when. Observers are kept in maps under rising integer keys; send() calls them
 * synchronously on the caller's thread, and the handle returned on subscribing erases its entry
 * when cancelled. Queries answer from maps that a test or a registration fills, and sending an
 * event does not change them. The calls that would run turns or tools finish with fixed results
 * and send no events.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Observation/CancelOnceHandle.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace state_test {

using kivo::platform::foundation::UUID;
using namespace kivo::provider_agent_loop;

// An agent loop whose state the test sets and whose events the test sends.
class FakeAgentLoop final : public AgentLoopProviding {
 public:
  // Set by the test independently of the events: after sending Started, state() still says idle
  // until an entry is put here. An id without an entry reads as idle, or as no value in the other
  // three maps.
  std::map<UUID, AgentLoopState> states;
  std::map<UUID, UUID> turns;
  std::map<UUID, AgentLoopSuspension> suspensions;
  std::map<UUID, kivo::provider_agent_loop::AgentLoopFailure> failures;

  void send(const AgentLoopEvent& event) {
    // Iterates over a copy, so an observer may subscribe or cancel during the delivery without
    // invalidating the loop. An observer cancelled midway is still in the copy and gets this
    // event.
    const auto snapshot = observers_;
    for (const auto& [key, observer] : snapshot) observer(event);
  }
  std::size_t observerCount() const { return observers_.size(); }

  std::shared_ptr<AgentLoopObserverHandle> addObserver(Observer observer) override {
    // Keys are not reused, so cancelling an old handle cannot remove a newer observer. As the map
    // is sorted by key, delivery follows the order of subscription.
    const auto key = next_++;
    observers_[key] = std::move(observer);
    // Captures a raw pointer to the fake, which therefore has to outlive any handle that may still
    // be cancelled.
    return std::make_shared<DefaultAgentLoopObserverHandle>([this, key] { observers_.erase(key); });
  }
  // Completes at once and leaves the state maps alone; a test that wants a turn to be seen sends
  // its events itself.
  Task<AgentLoopOutcome> runTurn(UUID) override { co_return AgentLoopOutcome::completed(); }
  Task<AgentLoopOutcome> resume(AgentTurnResumeRequest, UUID) override { co_return AgentLoopOutcome::completed(); }
  void cancel(UUID) override {}
  AgentLoopState state(UUID id) const override {
    const auto found = states.find(id);
    return found == states.end() ? AgentLoopState::idle : found->second;
  }
  std::optional<AgentLoopSuspension> pendingSuspension(UUID id) const override {
    const auto found = suspensions.find(id);
    return found == suspensions.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<kivo::provider_agent_loop::AgentLoopFailure> lastFailure(UUID id) const override {
    const auto found = failures.find(id);
    return found == failures.end() ? std::nullopt : std::optional(found->second);
  }
  // Derived from the state map, so a suspended conversation has no active turn here even if turns
  // holds an id for it.
  bool hasActiveTurn(UUID id) const override { return state(id) == AgentLoopState::running; }
  std::optional<UUID> currentTurnID(UUID id) const override {
    const auto found = turns.find(id);
    return found == turns.end() ? std::nullopt : std::optional(found->second);
  }
  void setLifecycleHooks(std::shared_ptr<kivo::provider_lifecycle_hooks::LifecycleHooksProviding>) override {}

 private:
  std::map<int, Observer> observers_;
  int next_ = 0;
};

// A tool manager with a tool registry, both event streams under the test's control, and nothing
// that runs tools.
class EventToolManager final : public kivo::provider_tool_manager::ToolManagerProviding {
 public:
  using ToolManagerEvent = kivo::provider_tool_manager::ToolManagerEvent;
  using ToolJobEvent = kivo::provider_tool_manager::ToolJobEvent;
  using ToolCall = kivo::kit_agent_tool::ToolCall;
  using ToolCallResult = kivo::kit_agent_tool::ToolCallResult;

  // The two overloads reach separate observer maps, chosen by the event's type. Both work on a
  // copy, for the same reason as in the fake loop.
  void send(const ToolManagerEvent& event) {
    const auto snapshot = observers_;
    for (const auto& [key, observer] : snapshot) observer(event);
  }
  void send(const ToolJobEvent& event) {
    const auto snapshot = jobObservers_;
    for (const auto& [key, observer] : snapshot) observer(event);
  }
  // Covers both streams: one tool observer and one job observer give 2.
  std::size_t observerCount() const { return observers_.size() + jobObservers_.size(); }
  // Plugin id per registered tool name.
  std::map<std::string, std::string> owners;

  std::shared_ptr<kivo::provider_tool_manager::ToolManagerObserverHandle> addObserver(Observer observer) override {
    const auto key = next_++;
    observers_[key] = std::move(observer);
    return std::make_shared<kivo::platform::observation::CancelOnceHandle>([this, key] { observers_.erase(key); });
  }
  std::shared_ptr<kivo::provider_tool_manager::ToolJobObserverHandle> addJobObserver(JobObserver observer) override {
    // Takes its key from the same counter as the tool observers. The handle erases from the job
    // map alone, so cancelling one stream leaves the other subscribed.
    const auto key = next_++;
    jobObservers_[key] = std::move(observer);
    return std::make_shared<kivo::platform::observation::CancelOnceHandle>([this, key] { jobObservers_.erase(key); });
  }

  // Lists the tools in order of name, not of registration, because they come from a sorted map.
  std::vector<ToolPtr> tools() const override {
    std::vector<ToolPtr> all;
    for (const auto& [name, tool] : tools_) all.push_back(tool);
    return all;
  }
  // A name registered twice keeps the later tool and the later owner.
  void registerTool(ToolPtr tool, const std::string& pluginID) override {
    owners[tool->name()] = pluginID;
    // std::move is just a cast here, so the pointer is still set when name() supplies the key; the
    // assignment then empties it.
    tools_[tool->name()] = std::move(tool);
  }
  // Drops the owner together with the tool so the two maps keep the same names. An unknown name
  // changes nothing.
  void unregisterTool(const std::string& name) override {
    owners.erase(name);
    tools_.erase(name);
  }
  // Empty even when tools are registered; the owners map is where a test finds which plugin a tool
  // belongs to.
  std::vector<std::pair<std::string, std::vector<ToolPtr>>> toolsByPlugin() const override { return {}; }
  ToolPtr tool(const std::string& name) const override {
    const auto found = tools_.find(name);
    return found == tools_.end() ? nullptr : found->second;
  }
  std::optional<std::string> displayDescription(const ToolCall&) const override { return std::nullopt; }
  std::optional<kivo::kit_agent_tool::CommandRiskLevel> riskLevel(const ToolCall&) const override {
    return std::nullopt;
  }
  // Returns a default result without looking up the tool, so a name that was not registered does
  // not fail.
  Task<ToolCallResult> execute(ToolCall, UUID, std::optional<UUID>) override { co_return ToolCallResult{}; }
  Task<ToolCallResult> executeApproved(ToolCall, UUID, std::optional<UUID>) override { co_return ToolCallResult{}; }
  Task<std::vector<kivo::provider_tool_manager::BatchToolResult>> executeBatch(
      std::vector<ToolCall>, kivo::provider_tool_manager::ToolExecutionPolicy, UUID, std::optional<UUID>) override {
    co_return std::vector<kivo::provider_tool_manager::BatchToolResult>{};
  }
  Task<std::vector<kivo::provider_tool_manager::ToolCallRecord>> toolCallRecords(UUID) override {
    co_return std::vector<kivo::provider_tool_manager::ToolCallRecord>{};
  }
  Task<std::optional<ToolCallResult>> latestResult(std::string) override { co_return std::nullopt; }
  Task<std::optional<ToolCallResult>> cachedResult(std::string, UUID, std::optional<UUID>) override {
    co_return std::nullopt;
  }
  Task<void> conversationDeleted(UUID) override { co_return; }
  Task<void> turnsDeleted(std::vector<UUID>, UUID) override { co_return; }

 private:
  std::map<int, Observer> observers_;
  std::map<int, JobObserver> jobObservers_;
  std::map<std::string, ToolPtr> tools_;
  int next_ = 0;
};

}  // namespace state_test
