#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "KitLLM/Provider/LLMStreamingProviding.hpp"
#include "KitLLM/Records/LLMProviderInfo.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderToolManager/ToolJob.hpp"
#include "ProviderToolManager/ToolManagerObserverHandle.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::agent_loop_test {

using kit_agent_tool::ToolCall;
using kit_agent_tool::ToolCallResult;
using kit_llm::LLMModelID;
using kit_llm::LLMModelInfo;
using kit_llm::LLMProviderInfo;
using kit_llm::LLMRequest;
using kit_llm::LLMResponse;
using kit_llm::LLMStreamChunk;
using kit_llm::LLMToolCall;
using platform::async::Task;
using platform::foundation::UUID;
using provider_tool_manager::BatchToolResult;
using provider_tool_manager::ToolExecutionPolicy;
using provider_tool_manager::ToolManagerEvent;

// A point where a fake operation waits until the test opens it. Cancelling the waiting task ends
// the wait with CancellationError, as a real transport would; a gate made `deaf` goes on waiting,
// as a transport does that answers late.
class Gate {
 public:
  enum Hearing { hearsCancellation, deaf };
  explicit Gate(Hearing hearing = hearsCancellation) : hearing_(hearing) {}

  Task<void> wait() {
    auto state = state_;
    const bool hears = hearing_ == hearsCancellation;
    auto suspend = [state, hears](platform::async::Continuation<void> waiter) {
      state->waiter = waiter;
      if (!hears) return;
      state->registration = platform::async::onCancel([state, waiter] {
        state->sawCancellation = true;
        waiter.resumeThrowing(platform::async::CancellationError());
      });
    };
    co_await platform::async::withContinuation<void>(std::move(suspend));
  }
  void open() {
    if (state_->waiter) state_->waiter->resume();
  }
  bool isWaiting() const { return state_->waiter.has_value(); }
  bool sawCancellation() const { return state_->sawCancellation; }

 private:
  struct State {
    std::optional<platform::async::Continuation<void>> waiter;
    platform::async::CancellationRegistration registration;
    bool sawCancellation = false;
  };
  Hearing hearing_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One scripted model answer: chunks delivered while streaming, then the response or the error.
struct ScriptedAnswer {
  std::vector<LLMStreamChunk> chunks;
  LLMResponse response;
  std::exception_ptr error;
  std::shared_ptr<Gate> gate;              // waited on after the chunks, before the answer
  std::vector<LLMStreamChunk> lateChunks;  // delivered once the gate has opened

  static ScriptedAnswer text(std::string content) { return {.response = LLMResponse{.content = std::move(content)}}; }
  static ScriptedAnswer toolCalls(std::vector<LLMToolCall> calls) {
    return {.response = LLMResponse{.toolCalls = std::move(calls)}};
  }
  template <class E>
  static ScriptedAnswer failure(E error) {
    return {.error = std::make_exception_ptr(std::move(error))};
  }
};

inline LLMModelInfo modelInfo(std::string id, bool tools = true, bool vision = true) {
  return LLMModelInfo(std::move(id), std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, vision, tools, false,
                      std::nullopt);
}

inline LLMProviderInfo providerInfo(std::string id, std::vector<LLMModelInfo> models) {
  return LLMProviderInfo(id, id, "", "", std::move(models), false, std::nullopt, std::nullopt,
                         kit_llm::LLMProviderAPIFormat::openAI, "", std::nullopt);
}

class FakeProvider final : public kit_llm::SuperLLMProvider {
 public:
  explicit FakeProvider(LLMProviderInfo info) : info(std::move(info)) {}
  std::string id() const override { return info.id; }
  LLMProviderInfo providerInfo() const override { return info; }
  Task<LLMResponse> send(LLMRequest) override { co_return LLMResponse{}; }
  LLMProviderInfo info;
};

// An LLM manager that answers from a script and records every request. One provider "fake" with
// models "tools-vision" (the selection), "plain" (neither tools nor vision).
class ScriptedLLMManager : public provider_llm_manager::LLMManaging {
 public:
  std::deque<ScriptedAnswer> script;
  std::vector<LLMRequest> requests;
  std::shared_ptr<FakeProvider> fake = std::make_shared<FakeProvider>(agent_loop_test::providerInfo(
      "fake", {agent_loop_test::modelInfo("tools-vision"), agent_loop_test::modelInfo("plain", false, false)}));
  std::optional<LLMModelID> selection = LLMModelID::make("fake", "tools-vision");

  std::string id() const override { return "scripted"; }
  LLMProviderInfo providerInfo() const override { return fake->info; }
  Task<LLMResponse> send(LLMRequest request) override { return answer(std::move(request), nullptr); }

  std::shared_ptr<provider_llm_manager::LLMManagerObserverHandle> observe(Observer) override {
    return std::make_shared<provider_llm_manager::DefaultLLMManagerObserverHandle>(nullptr);
  }
  std::vector<ProviderPtr> allProviders() const override { return {fake}; }
  ProviderPtr provider(const std::string& providerID) const override { return providerID == "fake" ? fake : nullptr; }
  using LLMManaging::provider;
  std::int64_t providerCount() const override { return 1; }
  void registerProvider(ProviderPtr) override {}
  void unregisterProvider(const std::string&) override {}
  std::optional<std::string> selectedProviderID() const override {
    return selection ? std::optional(selection->providerID()) : std::nullopt;
  }
  std::optional<std::string> selectedModel() const override {
    return selection ? std::optional(selection->modelID()) : std::nullopt;
  }
  std::optional<LLMModelID> selectedModelID() const override { return selection; }
  std::vector<std::string> modelsForProviderID(const std::string&) const override { return modelIDs(*fake); }
  void select(const std::string&, const std::optional<std::string>&,
              provider_llm_manager::ModelSelectionReason) override {}
  using LLMManaging::select;
  void notifyModelsRefreshed(const std::string&) override {}

 protected:
  Task<LLMResponse> answer(LLMRequest request, kit_llm::LLMStreamingProviding::ChunkHandler onChunk) {
    requests.push_back(request);
    if (script.empty()) throw std::runtime_error("no scripted answer left");
    auto next = std::move(script.front());
    script.pop_front();
    if (onChunk) {
      for (auto& chunk : next.chunks) co_await onChunk(std::move(chunk));
    }
    if (next.gate) co_await next.gate->wait();
    if (onChunk) {
      for (auto& chunk : next.lateChunks) co_await onChunk(std::move(chunk));
    }
    if (next.error) std::rethrow_exception(next.error);
    co_return next.response;
  }
};

class StreamingScriptedLLMManager final : public ScriptedLLMManager, public kit_llm::LLMStreamingProviding {
 public:
  Task<LLMResponse> stream(LLMRequest request, ChunkHandler onChunk) override {
    return answer(std::move(request), std::move(onChunk));
  }
};

class FakeTool final : public kit_agent_tool::SuperAgentTool {
 public:
  FakeTool(std::string name, kit_agent_tool::ToolExecutionCapability capability)
      : name_(std::move(name)), capability_(capability) {}
  std::string name() const override { return name_; }
  std::string description(kit_agent_tool::LanguagePreference language) const override {
    return (language == kit_agent_tool::LanguagePreference::english ? "english " : "chinese ") + name_;
  }
  platform::json::Json inputSchema(kit_agent_tool::LanguagePreference language) const override {
    return {{"type", "object"}, {"language", language == kit_agent_tool::LanguagePreference::english ? "en" : "zh"}};
  }
  kit_agent_tool::CommandRiskLevel riskLevel(const kit_agent_tool::ToolArgumentDictionary&) const override {
    return kit_agent_tool::CommandRiskLevel::low;
  }
  bool requiresApproval(const kit_agent_tool::ToolArgumentDictionary&) const override { return false; }
  kit_agent_tool::ToolExecutionCapability executionCapability() const override { return capability_; }
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary&) const override { return name_; }

 private:
  std::string name_;
  kit_agent_tool::ToolExecutionCapability capability_;
};

// The in-memory message store behind a front whose full reads (messagesSnapshot) can be made to
// fail: the read numbered `failingRead` (counted from 1 over the store's life) throws. While
// `holdsReads` is set, a read is taken at once and handed back only when the test opens its gate
// in `heldReads`, as a read made off the main thread comes back later.
class FlakyMessageStore final : public provider_message::MessageManaging {
 public:
  explicit FlakyMessageStore(std::shared_ptr<provider_message::MessageManaging> store) : store_(std::move(store)) {}

  int reads = 0;
  int failingRead = 0;
  bool holdsReads = false;
  std::vector<std::shared_ptr<Gate>> heldReads;

  Task<std::vector<provider_message::Message>> messagesSnapshot(UUID conversationID) override {
    if (++reads == failingRead) throw std::runtime_error("disk I/O error");
    auto taken = co_await store_->messagesSnapshot(conversationID);
    if (holdsReads) {
      auto gate = std::make_shared<Gate>();
      heldReads.push_back(gate);
      co_await gate->wait();
    }
    co_return taken;
  }
  std::vector<provider_message::Message> messages(UUID conversationID) override {
    return store_->messages(conversationID);
  }
  std::optional<provider_message::Message> message(UUID id, UUID conversationID) override {
    return store_->message(id, conversationID);
  }
  std::optional<provider_message::Message> lastMessage(UUID conversationID) override {
    return store_->lastMessage(conversationID);
  }
  std::int64_t messageCount(UUID conversationID) override { return store_->messageCount(conversationID); }
  void insertMessage(provider_message::Message message, UUID conversationID) override {
    store_->insertMessage(std::move(message), conversationID);
  }
  void updateMessage(UUID id, UUID conversationID, std::string content) override {
    store_->updateMessage(id, conversationID, std::move(content));
  }
  void deleteMessage(UUID id, UUID conversationID) override { store_->deleteMessage(id, conversationID); }
  void clearMessages(UUID conversationID) override { store_->clearMessages(conversationID); }
  using MessageManaging::updateToolCallResult;
  void updateToolCallResult(provider_message::MessageToolResult result, std::string toolCallID, UUID assistantMessageID,
                            UUID conversationID, std::optional<std::string> authorizationState) override {
    store_->updateToolCallResult(std::move(result), std::move(toolCallID), assistantMessageID, conversationID,
                                 std::move(authorizationState));
  }
  std::shared_ptr<provider_message::MessageInsertedObserverHandle> addMessageInsertedObserver(
      InsertionCallback callback) override {
    return store_->addMessageInsertedObserver(std::move(callback));
  }

 private:
  std::shared_ptr<provider_message::MessageManaging> store_;
};

// A tool manager with the batch semantics of the in-memory one: calls in order, a call that needs
// the user stops the batch, and `batchCompleted` goes to the observers before the batch returns.
// What each call gives is decided by `decide` (default: executed with "result of <name>").
class ScriptedToolManager final : public provider_tool_manager::ToolManagerProviding {
 public:
  struct Batch {
    std::vector<ToolCall> calls;
    ToolExecutionPolicy policy;
    std::optional<UUID> turnID;
  };
  struct Approval {
    std::string answer;
    ToolCall call;
    std::optional<UUID> turnID;
  };

  std::vector<ToolPtr> registered;
  std::function<BatchToolResult(const ToolCall&, ToolExecutionPolicy)> decide = [](const ToolCall& call,
                                                                                   ToolExecutionPolicy) {
    return BatchToolResult::executed(ToolCallResult{.content = "result of " + call.name});
  };
  std::function<ToolCallResult(const std::string&, const ToolCall&)> answer = [](const std::string& text,
                                                                                 const ToolCall& call) {
    if (text == "允许") return ToolCallResult{.content = "ran " + call.name};
    return ToolCallResult{.content = "User rejected the tool execution request.", .isError = true};
  };
  std::shared_ptr<Gate> batchGate;     // waited on before a batch completes
  std::shared_ptr<Gate> approvalGate;  // waited on before an answer is resolved
  // As the tool manager does, an approved call's run is reported to the observers
  // (`authorizedCompleted`) before the answer is returned.
  bool reportsApprovedRuns = false;
  std::vector<Batch> batches;
  std::vector<Approval> approvals;
  // The decision for a call (default: run without asking), and the jobs submitted and cancelled.
  std::function<provider_tool_manager::ToolAuthorizationDecision(const ToolCall&)> decision = [](const ToolCall&) {
    return provider_tool_manager::ToolAuthorizationDecision::autoApproved();
  };
  std::vector<provider_tool_manager::ToolJob> submitted;
  std::vector<std::string> cancelledJobs;
  std::vector<UUID> cancelledTurns;

  std::shared_ptr<provider_tool_manager::ToolManagerObserverHandle> addObserver(Observer observer) override {
    const auto key = observers_.empty() ? 0 : observers_.rbegin()->first + 1;
    observers_.emplace(key, std::move(observer));
    return std::make_shared<platform::observation::CancelOnceHandle>([this, key] { observers_.erase(key); });
  }
  std::vector<ToolPtr> tools() const override { return registered; }
  void registerTool(ToolPtr tool, const std::string&) override { registered.push_back(std::move(tool)); }
  void unregisterTool(const std::string&) override {}
  std::vector<std::pair<std::string, std::vector<ToolPtr>>> toolsByPlugin() const override { return {}; }
  ToolPtr tool(const std::string& name) const override {
    for (const auto& candidate : registered) {
      if (candidate->name() == name) return candidate;
    }
    return nullptr;
  }
  provider_tool_manager::ToolAuthorizationDecision authorizationDecision(const ToolCall& call, UUID) const override {
    return decision(call);
  }
  std::shared_ptr<provider_tool_manager::ToolJobObserverHandle> addJobObserver(JobObserver observer) override {
    const auto key = jobObservers_.empty() ? 0 : jobObservers_.rbegin()->first + 1;
    jobObservers_.emplace(key, std::move(observer));
    return std::make_shared<platform::observation::CancelOnceHandle>([this, key] { jobObservers_.erase(key); });
  }
  // One job per call, its id "job-" + the call's id; it ends when the test calls finishJob.
  std::vector<provider_tool_manager::ToolJob> submitJobs(std::vector<ToolCall> calls, bool, UUID conversationID,
                                                         std::optional<UUID> turnID) override {
    std::vector<provider_tool_manager::ToolJob> jobs;
    for (auto& call : calls) {
      provider_tool_manager::ToolJob job;
      job.id = "job-" + call.id;
      job.conversationID = conversationID;
      job.turnID = turnID;
      job.toolCall = std::move(call);
      jobs.push_back(job);
      submitted.push_back(job);
    }
    return jobs;
  }
  void cancelJob(const std::string& id) override { cancelledJobs.push_back(id); }
  void cancelJobsForTurn(UUID turnID) override { cancelledTurns.push_back(turnID); }
  // Reports the end of a submitted job to the job observers.
  void finishJob(const provider_tool_manager::ToolJob& job, ToolCallResult result) {
    const provider_tool_manager::ToolJobEvent event{
        provider_tool_manager::ToolJobEvent::Completed{job.id, std::move(result), job}};
    auto snapshot = jobObservers_;
    for (const auto& [key, observer] : snapshot) observer(event);
  }
  std::optional<std::string> displayDescription(const ToolCall& call) const override { return "Run " + call.name; }
  std::optional<kit_agent_tool::CommandRiskLevel> riskLevel(const ToolCall&) const override { return std::nullopt; }
  Task<ToolCallResult> execute(ToolCall call, UUID, std::optional<UUID>) override {
    co_return ToolCallResult{.content = "result of " + call.name};
  }
  Task<ToolCallResult> executeApproved(ToolCall call, UUID, std::optional<UUID>) override {
    co_return ToolCallResult{.content = "ran " + call.name};
  }
  Task<ToolCallResult> resolveApproval(std::string text, ToolCall call, UUID conversationID,
                                       std::optional<UUID> turnID) override {
    approvals.push_back({text, call, turnID});
    if (approvalGate) co_await approvalGate->wait();
    auto result = answer(text, call);
    if (reportsApprovedRuns && text == "允许") {
      call.authorizationState = kit_agent_tool::ToolCallAuthorizationState::userApproved;
      send(ToolManagerEvent{ToolManagerEvent::AuthorizedCompleted{conversationID, turnID, call, result}});
    }
    co_return result;
  }
  Task<std::vector<BatchToolResult>> executeBatch(std::vector<ToolCall> calls, ToolExecutionPolicy policy,
                                                  UUID conversationID, std::optional<UUID> turnID) override {
    batches.push_back({calls, policy, turnID});
    std::vector<BatchToolResult> results;
    for (const auto& call : calls) {
      results.push_back(decide(call, policy));
      if (results.back().kind() == BatchToolResult::Kind::needsUserResponse) break;
    }
    if (batchGate) co_await batchGate->wait();
    send(ToolManagerEvent{ToolManagerEvent::BatchCompleted{conversationID, turnID, calls, results}});
    co_return results;
  }
  Task<std::vector<provider_tool_manager::ToolCallRecord>> toolCallRecords(UUID) override {
    co_return std::vector<provider_tool_manager::ToolCallRecord>{};
  }
  using ToolManagerProviding::toolCallRecords;
  Task<std::optional<ToolCallResult>> latestResult(std::string) override { co_return std::nullopt; }
  Task<std::optional<ToolCallResult>> cachedResult(std::string, UUID, std::optional<UUID>) override {
    co_return std::nullopt;
  }
  Task<void> conversationDeleted(UUID) override { co_return; }
  Task<void> turnsDeleted(std::vector<UUID>, UUID) override { co_return; }

  void send(const ToolManagerEvent& event) {
    auto snapshot = observers_;
    for (const auto& [key, observer] : snapshot) observer(event);
  }

 private:
  std::map<int, Observer> observers_;
  std::map<int, JobObserver> jobObservers_;
};

}  // namespace kivo::agent_loop_test
