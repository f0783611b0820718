#pragma once
// The four plan tools over one PlanFileStorageService: write_plan, read_plan, list_plans and
// delete_plan. All are low risk, ask for no approval of their own and run one at a time
// (serialSideEffect). A missing or non-string argument fails with PlanToolError (code 400); the
// service's errors pass through unchanged.
#include <exception>
#include <memory>
#include <string>

#include "KitAgentTool/DefinedAgentTool.hpp"

namespace kivo::plugin_agent_plan_storage {

class PlanFileStorageService;

// A refusal of a plan tool in the tool's own domain ("WritePlanTool", ...); the description is the
// message.
class PlanToolError : public std::exception {
 public:
  PlanToolError(std::string domain, int code, std::string message)
      : domain_(std::move(domain)), code_(code), message_(std::move(message)) {}

  const std::string& domain() const noexcept { return domain_; }
  int code() const noexcept { return code_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string domain_;
  int code_;
  std::string message_;
};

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
