#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderToolManager/ToolManagerEvent.hpp"
#include "Support/AwaitTask.hpp"

namespace tool_manager_test {

using kivo::kit_agent_tool::CommandRiskLevel;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::kit_agent_tool::ToolCall;
using kivo::kit_agent_tool::ToolCallResult;
using kivo::kit_agent_tool::ToolExecutionContext;
using kivo::kit_agent_tool::ToolUserResponseAction;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;

using kivo::test::await;

// A tool whose every answer the test sets. It counts its runs and keeps the last context.
class FakeTool final : public kivo::kit_agent_tool::SuperAgentTool {
 public:
  explicit FakeTool(std::string name, CommandRiskLevel risk = CommandRiskLevel::low)
      : name_(std::move(name)), risk_(risk) {}

  std::string summary = "Summary";
  std::function<ToolCallResult(const ToolArgumentDictionary&)> run = [](const ToolArgumentDictionary&) {
    return ToolCallResult{.content = "ran"};
  };
  ToolUserResponseAction override_ = ToolUserResponseAction::returnAnswer();
  bool asksApproval = false;
  // Runs may happen off the main actor.
  mutable std::atomic<int> runs = 0;
  mutable std::optional<ToolExecutionContext> lastContext;

  std::string name() const override { return name_; }
  std::string description(kivo::kit_agent_tool::LanguagePreference) const override { return name_; }
  kivo::platform::json::Json inputSchema(kivo::kit_agent_tool::LanguagePreference) const override {
    return {{"type", "object"}};
  }
  CommandRiskLevel riskLevel(const ToolArgumentDictionary&) const override { return risk_; }
  bool requiresApproval(const ToolArgumentDictionary&) const override { return asksApproval; }
  kivo::kit_agent_tool::ToolExecutionCapability executionCapability() const override {
    return kivo::kit_agent_tool::ToolExecutionCapability::serialSideEffect;
  }
  std::string displaySummary(const ToolArgumentDictionary&) const override { return summary; }
  Task<ToolCallResult> executeWithContext(ToolExecutionContext context,
                                          ToolArgumentDictionary arguments) const override {
    ++runs;
    lastContext = context;
    co_return run(arguments);
  }
  ToolUserResponseAction approvalOverride(const std::string&, const ToolArgumentDictionary&) const override {
    return override_;
  }

 private:
  std::string name_;
  CommandRiskLevel risk_;
};

// The events of one case, in the order sent.
template <class Case>
std::vector<Case> eventsOf(const std::vector<kivo::provider_tool_manager::ToolManagerEvent>& events) {
  std::vector<Case> found;
  for (const auto& event : events) {
    if (auto payload = event.as<Case>()) found.push_back(*payload);
  }
  return found;
}

inline ToolCall call(std::string id, std::string name, std::string arguments = "{}") {
  return ToolCall{.id = std::move(id), .name = std::move(name), .arguments = std::move(arguments)};
}

}  // namespace tool_manager_test
