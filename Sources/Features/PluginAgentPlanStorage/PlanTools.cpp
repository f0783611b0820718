/*
 * Turns an agent's argument dictionary into calls on one shared PlanFileStorageService and words
 * the replies. Each tool hands its base a fixed name, description and JSON schema when it is
 * constructed. On execute() a tool that takes arguments checks them first; the service call then
 * goes to runBlocking() as a closure and the coroutine awaits it, so disk work stays out of the
 * coroutine body. The reply is built only after the service call has succeeded.
 */
#include "PluginAgentPlanStorage/PlanTools.hpp"

#include <optional>

#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginAgentPlanStorage/PlanFileStorageService.hpp"

namespace kivo::plugin_agent_plan_storage {
namespace {

using kit_agent_tool::AgentToolDefinition;
using kit_agent_tool::ToolArgumentDictionary;
using platform::json::Json;

// An absent key and a value of another type both give nullopt: a filename of 7 counts as missing.
// An empty string is returned as it is, so it passes the tools' own checks and an empty filename
// is refused later by the service.
std::optional<std::string> stringArgument(const ToolArgumentDictionary& arguments, const std::string& key) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->second.value().is_string()) return std::nullopt;
  return found->second.value().get<std::string>();
}

// Gives, for example, "读取计划 plan.md", or the prefix alone when there is no usable filename, so a
// summary can be shown even for arguments that execute() refuses.
std::string summary(const ToolArgumentDictionary& arguments, const std::string& prefix) {
  auto filename = stringArgument(arguments, "filename");
  return filename ? prefix + " " + *filename : prefix;
}

// Nothing here is specific to filenames: it builds any string property, and write_plan uses it for
// its content too.
Json filenameProperty(const char* description) { return Json{{"type", "string"}, {"description", description}}; }

// The risk level and execution capability are fixed here for all four tools, so a change applies
// to each of them.
AgentToolDefinition definition(const char* name, const char* description, Json schema) {
  return AgentToolDefinition{name, description, std::make_shared<const Json>(std::move(schema)),
                             kit_agent_tool::CommandRiskLevel::low,
                             kit_agent_tool::ToolExecutionCapability::serialSideEffect};
}

// The directory and retention lines appear even when there are no plans, after "No plan files."
// instead of the count. Newlines go between entries, so the text does not end with one.
std::string listing(const std::vector<PlanFileInfo>& plans, const std::string& directory, std::int64_t days) {
  auto header = "Storage directory: " + directory + "\nRetention: " + std::to_string(days) + " days";
  if (plans.empty()) return "No plan files.\n" + header;
  auto text = std::to_string(plans.size()) + " plan file(s).\n" + header + "\n\n";
  for (std::size_t index = 0; index < plans.size(); ++index) {
    if (index > 0) text += "\n";
    const auto& plan = plans[index];
    text += "- " + plan.name + " (" + std::to_string(plan.size) + " bytes, modified " +
            plan.modifiedAt.iso8601String() + ")";
  }
  return text;
}

}  // namespace

// In this constructor `definition` is the parameter, which hides the helper function of the same
// name.
PlanTool::PlanTool(AgentToolDefinition definition, std::shared_ptr<PlanFileStorageService> storage)
    : DefinedAgentTool(std::move(definition)), storage_(std::move(storage)) {}

WritePlanTool::WritePlanTool(std::shared_ptr<PlanFileStorageService> storage)
    : PlanTool(
          definition(
              "write_plan",
              "Write UTF-8 plan content to Kivo's dedicated Agent plan storage. The filename must be "
              "relative to that storage directory.",
              Json{{"type", "object"},
                   {"properties",
                    {{"filename", filenameProperty("Relative plan filename, for example plan.md or tasks/current.md")},
                     {"content", filenameProperty("UTF-8 Markdown or text plan content")}}},
                   {"required", {"filename", "content"}}}),
          std::move(storage)) {}

std::string WritePlanTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  return summary(arguments, "写入计划");
}

platform::async::Task<std::string> WritePlanTool::execute(ToolArgumentDictionary arguments) const {
  auto filename = stringArgument(arguments, "filename");
  auto content = stringArgument(arguments, "content");
  // Both arguments are checked before any work is queued, so a refused call neither writes nor
  // triggers the expiry sweep. Empty content is allowed through.
  if (!filename || !content) throw PlanToolError("WritePlanTool", 400, "filename and content are required");
  // The closure owns its storage pointer and both strings, so it does not depend on the tool or on
  // the argument dictionary while it runs elsewhere.
  auto write = [storage = storage(), name = std::move(*filename), text = std::move(*content)] {
    return storage->writePlan(name, text);
  };
  // The path comes from the service, so the reply names the resolved location and not the filename
  // the agent sent.
  auto path = co_await platform::async::runBlocking(std::move(write));
  co_return "Wrote plan to " + path;
}

ReadPlanTool::ReadPlanTool(std::shared_ptr<PlanFileStorageService> storage)
    : PlanTool(definition("read_plan", "Read UTF-8 content from a plan in Kivo's dedicated Agent plan storage.",
                          Json{{"type", "object"},
                               {"properties", {{"filename", filenameProperty("Relative plan filename")}}},
                               {"required", {"filename"}}}),
               std::move(storage)) {}

std::string ReadPlanTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  return summary(arguments, "读取计划");
}

platform::async::Task<std::string> ReadPlanTool::execute(ToolArgumentDictionary arguments) const {
  auto filename = stringArgument(arguments, "filename");
  if (!filename) throw PlanToolError("ReadPlanTool", 400, "filename is required");
  // readPlan() also sweeps expired plans, so even this tool can delete files, which fits the
  // serialSideEffect capability.
  auto read = [storage = storage(), name = std::move(*filename)] { return storage->readPlan(name); };
  auto text = co_await platform::async::runBlocking(std::move(read));
  co_return text;
}

// The schema has an explicit empty object for its properties and no required list, as execute()
// ignores its arguments.
ListPlansTool::ListPlansTool(std::shared_ptr<PlanFileStorageService> storage)
    : PlanTool(definition("list_plans",
                          "List saved Agent plan files, modification times, and their dedicated storage directory.",
                          Json{{"type", "object"}, {"properties", Json::object()}}),
               std::move(storage)) {}

std::string ListPlansTool::displaySummary(const ToolArgumentDictionary&) const { return "列出计划文件"; }

platform::async::Task<std::string> ListPlansTool::execute(ToolArgumentDictionary) const {
  // Three separate steps, as other work may run on the storage between them.
  auto list = [storage = storage()] { return storage->listPlans(); };
  auto plans = co_await platform::async::runBlocking(std::move(list));
  // Resolving links touches the disk, so this also goes through runBlocking(). The result can
  // differ from plansDirectory() when that path contains a link.
  auto path = [storage = storage()] { return storage->storageDirectoryPath(); };
  auto directory = co_await platform::async::runBlocking(std::move(path));
  // The days are read after the listing was made. If the setting changes in between, the reply
  // shows the new value although the sweep used the old one.
  auto retention = [storage = storage()] { return storage->retentionDays(); };
  auto days = co_await platform::async::runBlocking(std::move(retention));
  co_return listing(plans, directory, days);
}

DeletePlanTool::DeletePlanTool(std::shared_ptr<PlanFileStorageService> storage)
    : PlanTool(definition("delete_plan", "Delete a plan file from Kivo's dedicated Agent plan storage.",
                          Json{{"type", "object"},
                               {"properties", {{"filename", filenameProperty("Relative plan filename to delete")}}},
                               {"required", {"filename"}}}),
               std::move(storage)) {}

std::string DeletePlanTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  return summary(arguments, "删除计划");
}

platform::async::Task<std::string> DeletePlanTool::execute(ToolArgumentDictionary arguments) const {
  auto filename = stringArgument(arguments, "filename");
  if (!filename) throw PlanToolError("DeletePlanTool", 400, "filename is required");
  // The name is copied, not moved, because the reply below still needs the filename after the
  // await.
  auto remove = [storage = storage(), name = *filename] { storage->deletePlan(name); };
  // A failed deletion throws out of this await, so the confirmation is returned only when the plan
  // was removed.
  co_await platform::async::runBlocking(std::move(remove));
  co_return "Deleted plan " + *filename;
}

}  // namespace kivo::plugin_agent_plan_storage
