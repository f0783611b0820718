#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "Support/AwaitTask.hpp"
#include "ToolJobScheduler/ToolExecutionManager.hpp"

namespace scheduler_test {

using kivo::kit_agent_tool::CommandRiskLevel;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::kit_agent_tool::ToolCall;
using kivo::kit_agent_tool::ToolCallResult;
using kivo::kit_agent_tool::ToolExecutionCapability;
using kivo::kit_agent_tool::ToolExecutionContext;
using kivo::platform::async::Continuation;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::foundation::UUID;
using kivo::provider_tool_manager::ToolJob;
using kivo::provider_tool_manager::ToolJobEvent;
using kivo::provider_tool_manager::ToolJobStatus;
using kivo::tool_job_scheduler::ToolExecutionManager;

using kivo::test::await;

// A tool whose every run waits until the test ends it (finish/fail), so the test sees which jobs run
// at the same time. With `honoursCancellation`, a cancelled run ends at once by throwing.
class GatedTool final : public kivo::kit_agent_tool::SuperAgentTool {
 public:
  struct Run {
    ToolExecutionContext context;
    ToolArgumentDictionary arguments;
    std::optional<Continuation<ToolCallResult>> gate;
    bool ended = false;
    bool cancelRequested = false;

    void finish(std::string content = "done") {
      ended = true;
      gate->resume(ToolCallResult{.content = std::move(content)});
    }
    template <class E>
    void fail(E error) {
      ended = true;
      gate->resumeThrowing(std::move(error));
    }
  };

  GatedTool(std::string name, ToolExecutionCapability capability) : name_(std::move(name)), capability_(capability) {}

  bool honoursCancellation = false;
  mutable std::vector<std::shared_ptr<Run>> runs;

  // Runs started and not yet ended.
  std::size_t active() const {
    std::size_t count = 0;
    for (const auto& run : runs) count += run->ended ? 0 : 1;
    return count;
  }

  std::string name() const override { return name_; }
  std::string description(kivo::kit_agent_tool::LanguagePreference) const override { return name_; }
  kivo::platform::json::Json inputSchema(kivo::kit_agent_tool::LanguagePreference) const override {
    return {{"type", "object"}};
  }
  CommandRiskLevel riskLevel(const ToolArgumentDictionary&) const override { return CommandRiskLevel::low; }
  bool requiresApproval(const ToolArgumentDictionary&) const override { return false; }
  ToolExecutionCapability executionCapability() const override { return capability_; }
  std::string displaySummary(const ToolArgumentDictionary&) const override { return name_; }

  Task<ToolCallResult> executeWithContext(ToolExecutionContext context,
                                          ToolArgumentDictionary arguments) const override {
    auto run = std::make_shared<Run>(Run{std::move(context), std::move(arguments)});
    runs.push_back(run);
    auto park = [run](Continuation<ToolCallResult> gate) {
      run->gate.emplace(std::move(gate));
      if (run->cancelRequested) run->fail(kivo::platform::async::CancellationError{});
    };
    kivo::platform::async::CancellationRegistration stop;
    if (honoursCancellation) {
      stop = kivo::platform::async::onCancel([run] {
        run->cancelRequested = true;
        if (run->gate) run->fail(kivo::platform::async::CancellationError{});
      });
    }
    auto waiting = kivo::platform::async::withContinuation<ToolCallResult>(park);
    co_return co_await waiting;
  }

 private:
  std::string name_;
  ToolExecutionCapability capability_;
};

inline ToolCall call(std::string id, std::string name, std::string arguments = "{}") {
  return ToolCall{.id = std::move(id), .name = std::move(name), .arguments = std::move(arguments)};
}

// The manager under test, a registry of tools for its look-ups and every event it sent.
struct SchedulerFixture {
  ScopedMainActor mainActor;
  std::shared_ptr<ToolExecutionManager> manager = ToolExecutionManager::make();
  std::vector<std::shared_ptr<GatedTool>> tools;
  std::vector<ToolJobEvent> events;
  std::shared_ptr<kivo::provider_tool_manager::ToolJobObserverHandle> observation =
      manager->addJobObserver([this](const ToolJobEvent& event) { events.push_back(event); });
  UUID conversation = UUID::random();
  UUID turn = UUID::random();

  // Runs the test left waiting end (and the jobs that then start), so that no task outlives the
  // test's main actor. Then the manager shuts down, as the server's does before it exits: its record
  // writes run on the worker pool, not on the main actor, and one left running would go on into the
  // next test and the process's exit, past the statics it uses.
  ~SchedulerFixture() {
    for (bool ended = true; ended;) {
      ended = false;
      for (const auto& tool : tools)
        for (const auto& run : tool->runs)
          if (!run->ended) {
            run->finish();
            ended = true;
          }
      mainActor.runUntilIdle();
    }
    if (manager) manager->shutdown();
  }

  std::shared_ptr<GatedTool> addTool(std::string name, ToolExecutionCapability capability) {
    tools.push_back(std::make_shared<GatedTool>(std::move(name), capability));
    return tools.back();
  }

  ToolExecutionManager::ToolLookup lookup() {
    return [this](const std::string& name) -> kivo::kit_agent_tool::SuperAgentToolPtr {
      for (const auto& tool : tools)
        if (tool->name() == name) return tool;
      return nullptr;
    };
  }

  std::vector<ToolJob> submit(std::vector<ToolCall> calls, std::optional<UUID> turnID) {
    auto jobs = manager->submitJobs(std::move(calls), kivo::provider_tool_manager::ToolExecutionPolicy::autoExecute,
                                    conversation, turnID, lookup());
    mainActor.runUntilIdle();
    return jobs;
  }
  std::vector<ToolJob> submit(std::vector<ToolCall> calls) { return submit(std::move(calls), turn); }

  ToolJobStatus status(const std::string& jobID) const { return manager->job(jobID)->status; }
  std::optional<ToolCallResult> result(const std::string& jobID) {
    return await(mainActor, manager->waitForResult(jobID));
  }

  // The event kinds sent for one job, in order.
  std::vector<std::string> eventsOf(const std::string& jobID) const;
};

inline std::string kindOf(const ToolJobEvent& event) {
  static const char* names[] = {"restored",       "created",   "started", "output",    "progress",
                                "waitingForUser", "completed", "failed",  "cancelled", "timedOut"};
  return names[event.payload.index()];
}

inline const ToolJob& jobOf(const ToolJobEvent& event) {
  return std::visit(
      [](const auto& payload) -> const ToolJob& {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, ToolJobEvent::Restored>) {
          return payload.jobs.front();
        } else if constexpr (requires { payload.snapshot; }) {
          return payload.snapshot;
        } else {
          return payload.job;
        }
      },
      event.payload);
}

inline std::vector<std::string> SchedulerFixture::eventsOf(const std::string& jobID) const {
  std::vector<std::string> kinds;
  for (const auto& event : events)
    if (!event.as<ToolJobEvent::Restored>() && jobOf(event).id == jobID) kinds.push_back(kindOf(event));
  return kinds;
}

using Strings = std::vector<std::string>;

}  // namespace scheduler_test
