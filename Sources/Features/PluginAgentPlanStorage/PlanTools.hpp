#pragma once
// The four plan tools over one PlanFileStorageService: write_plan, read_plan, list_plans and
// delete_plan. All are low risk, ask for no approval of their own and run one at a time
// (serialSideEffect). A missing or non-string argument fails with PlanToolError (code 400); the
// service's errors pass through unchanged.
#include <exception>
#include <memory>
#include <string>

#include "KitAgentTool/DefinedAgentTool.hpp"
#include "KitAgentTool/ToolDomainError.hpp"

namespace kivo::plugin_agent_plan_storage {

class PlanFileStorageService;

// A refusal of a plan tool in the tool's own domain ("WritePlanTool", ...); the description is the
// message.
using PlanToolError = kit_agent_tool::ToolDomainError;

class PlanTool : public kit_agent_tool::DefinedAgentTool {
 public:
  const std::shared_ptr<PlanFileStorageService>& storage() const noexcept { return storage_; }

 protected:
  PlanTool(kit_agent_tool::AgentToolDefinition definition, std::shared_ptr<PlanFileStorageService> storage);

 private:
  std::shared_ptr<PlanFileStorageService> storage_;
};

class WritePlanTool final : public PlanTool {
 public:
  explicit WritePlanTool(std::shared_ptr<PlanFileStorageService> storage);
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
};

class ReadPlanTool final : public PlanTool {
 public:
  explicit ReadPlanTool(std::shared_ptr<PlanFileStorageService> storage);
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
};

class ListPlansTool final : public PlanTool {
 public:
  explicit ListPlansTool(std::shared_ptr<PlanFileStorageService> storage);
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
};

class DeletePlanTool final : public PlanTool {
 public:
  explicit DeletePlanTool(std::shared_ptr<PlanFileStorageService> storage);
  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
};

}  // namespace kivo::plugin_agent_plan_storage
