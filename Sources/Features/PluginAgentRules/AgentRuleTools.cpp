/*
 * Implements the two rule tools the model can call. A call first settles its project through
 * resolveProjectPath, then checks its own arguments, asks the shared AgentRulesService to list or
 * create, and answers with pretty-printed JSON whose keys keep their insertion order. Creating
 * also posts a change for the project on the main actor once the service has finished. Argument
 * errors are thrown as AgentRulesError and not put in the answer.
 */
#include "PluginAgentRules/AgentRuleTools.hpp"

#include <limits>

#include "KitAgentTool/ToolArgument.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginAgentRules/AgentRulesRuntime.hpp"
#include "PluginAgentRules/AgentRulesService.hpp"

namespace kivo::plugin_agent_rules {

namespace pj = platform::json;
using kit_agent_tool::AgentToolDefinition;
using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolExecutionCapability;
using platform::async::Task;
using platform::json::Json;
using platform::json::OrderedJson;
using Kind = AgentRulesError::Kind;

namespace {

constexpr const char* projectPathDescription =
    "Absolute path to the project directory containing the .kivo/rules folder.";

// Shared by both constructors, so the listing tool is also declared serialSideEffect, just like
// the writing one; only the risk level and the texts differ.
AgentToolDefinition definition(const char* name, const char* description, Json inputSchema, CommandRiskLevel risk) {
  return AgentToolDefinition{name, description, std::make_shared<const Json>(std::move(inputSchema)), risk,
                             ToolExecutionCapability::serialSideEffect};
}

Json property(const char* type, const char* description) { return Json{{"type", type}, {"description", description}}; }

// An absent key and a value of another type both give nullopt, so a number sent as "title" ends in
// the same error as a missing title. An empty string is returned as it is, and callers that need
// text must test for it.
std::optional<std::string> stringArgument(const std::string& key, const ToolArgumentDictionary& arguments) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->second.value().is_string()) return std::nullopt;
  return found->second.value().get<std::string>();
}

// The fallback is used when the value can't be dumped. It has to be a complete JSON text itself,
// because the caller returns it unchanged as the tool's answer.
std::string document(const OrderedJson& value, const char* fallback) {
  return pj::tryDump(value, pj::DumpOptions{.prettyPrinted = true, .escapeSlashes = true}).value_or(fallback);
}

}  // namespace

// Takes its parameters by value because it is a coroutine that may suspend: the copies live in its
// frame, where references could outlast the caller's objects. The sources are tried in a fixed
// order, and the first one that is present decides, even when it is empty.
Task<std::string> AgentRuleTool::resolveProjectPath(ToolArgumentDictionary arguments,
                                                    std::optional<std::string> contextProjectPath) {
  std::optional<std::string> picked;
  // A path that trims to nothing still counts as given: "  " sets picked to "", both fallbacks are
  // skipped, and the call fails below even if the conversation has a project. A value that isn't a
  // string counts as absent and falls through.
  if (const auto given = stringArgument("project_path", arguments)) {
    picked = platform::unicode::trimWhitespaceAndNewlines(*given);
  }
  if (!picked) picked = std::move(contextProjectPath);
  if (!picked) {
    // Reached only when neither the arguments nor the context named a project. The runtime's
    // current project is read on the main actor, so this is the one step here that can suspend.
    picked = co_await platform::async::runOnMainActor([] { return AgentRulesRuntime::currentProjectPath(); });
  }
  if (!picked || picked->empty()) {
    throw AgentRulesError(Kind::invalidFileFormat, "project_path is required (no current project selected)");
  }
  co_return std::move(*picked);
}

// --- list_agent_rules -----------------------------------------------------------------------------

ListAgentRulesTool::ListAgentRulesTool()
    : AgentRuleTool(definition(
          "list_agent_rules",
          "List all rule documents in the .kivo/rules directory of a project. Returns metadata including filename, "
          "title, description, file size, and modification date for each rule document.",
          Json{{"type", "object"},
               {"properties", Json{{"project_path", property("string", projectPathDescription)},
                                   {"limit", Json{{"type", "integer"},
                                                  {"description", "Maximum number of rules to return (default: all)."},
                                                  {"minimum", 0},
                                                  {"maximum", 100}}}}},
               {"required", Json::array()}},
          CommandRiskLevel::low)) {}

Task<std::string> ListAgentRulesTool::run(ToolArgumentDictionary arguments,
                                          std::optional<std::string> contextProjectPath) const {
  // The arguments are copied into the call, not moved, since "limit" is still read from them
  // afterwards.
  auto resolving = resolveProjectPath(arguments, std::move(contextProjectPath));
  const auto projectPath = co_await std::move(resolving);
  // Without a limit every rule is listed.
  const auto limit = static_cast<std::size_t>(
      kit_agent_tool::ToolArgument::clampedInt("limit", arguments, 0, 100, std::numeric_limits<std::int64_t>::max()));
  auto listing = AgentRulesService::shared()->listRules(projectPath);
  auto rules = co_await std::move(listing);
  // Cuts from the end, keeping the order the service returned: limit 3 on five rules leaves the
  // first three, and limit 0 gives an empty list with count 0. The default for a missing limit is
  // larger than any list, so nothing is cut then.
  if (limit < rules.size()) rules.resize(limit);

  OrderedJson items = OrderedJson::array();
  for (const auto& rule : rules) {
    OrderedJson item = OrderedJson::object();
    item["id"] = rule.id;
    item["filename"] = rule.filename;
    item["title"] = rule.title;
    item["description"] = rule.description;
    item["file_size"] = rule.fileSize;
    item["formatted_file_size"] = rule.formattedFileSize();
    // Seconds since 1970 here, unlike the stored records, which count from 2001; the same moment
    // is 978307200 larger in this answer.
    item["modified_at"] = rule.modifiedAt.timeIntervalSince1970();
    item["formatted_modified_date"] = formattedModifiedDate(rule.modifiedAt);
    item["file_path"] = rule.filePath;
    items.push_back(std::move(item));
  }
  OrderedJson answer = OrderedJson::object();
  // Must come before the move on the next line, which leaves items without a dependable size. It
  // counts the rules returned after the limit, not all the rules of the project.
  answer["count"] = items.size();
  answer["rules"] = std::move(items);
  co_return document(answer, R"({"count":0,"rules":[]})");
}

// --- create_agent_rule ----------------------------------------------------------------------------

CreateAgentRuleTool::CreateAgentRuleTool()
    : AgentRuleTool(definition(
          "create_agent_rule",
          "Create a new rule document in the .kivo/rules directory of a project. The document will be created as a "
          "Markdown file with the specified title and content.",
          Json{{"type", "object"},
               {"properties",
                Json{{"project_path", property("string", projectPathDescription)},
                     {"filename", property("string",
                                           "The filename for the new rule document (without .md extension, will be "
                                           "added automatically). Use kebab-case or snake_case naming convention.")},
                     {"title",
                      property("string", "The title of the rule document (will be added as a level 1 heading).")},
                     {"content", property("string",
                                          "The content of the rule document in Markdown format. If empty, only the "
                                          "title heading will be created.")}}},
               {"required", Json::array({"filename", "title"})}},
          CommandRiskLevel::medium)) {}

// Judged from the arguments alone, before any project is resolved. The path is compared in trimmed
// form, as resolveProjectPath trims it too, so stray spaces around a known path don't raise the
// risk. Without a path of its own the call works in the conversation's or current project and
// keeps the ordinary level.
CommandRiskLevel CreateAgentRuleTool::riskLevel(const ToolArgumentDictionary& arguments) const {
  const auto given = kit_agent_tool::ToolArgument::trimmedTextForKey("project_path", arguments);
  if (given && !AgentRulesRuntime::isKnownProjectPath(*given)) return CommandRiskLevel::high;
  return AgentRuleTool::riskLevel(arguments);
}

Task<std::string> CreateAgentRuleTool::run(ToolArgumentDictionary arguments,
                                           std::optional<std::string> contextProjectPath) const {
  auto resolving = resolveProjectPath(arguments, std::move(contextProjectPath));
  const auto projectPath = co_await std::move(resolving);
  const auto filename = stringArgument("filename", arguments);
  // Turns down an absent, non-string or empty value; any other text goes to createRule unaltered.
  // Both required arguments are checked before the service is called, so a bad call writes no
  // file.
  if (!filename || filename->empty()) throw AgentRulesError(Kind::invalidFileFormat, "Filename is required");
  const auto title = stringArgument("title", arguments);
  if (!title || title->empty()) throw AgentRulesError(Kind::invalidFileFormat, "Title is required");
  // Missing content is no error: it becomes an empty text, which the schema describes as a
  // document with only its title heading.
  auto content = stringArgument("content", arguments).value_or("");

  auto creating = AgentRulesService::shared()->createRule(projectPath, *filename, *title, std::move(content));
  const auto rule = co_await std::move(creating);
  // Posted only after createRule has returned, so a listener that reloads finds the new document,
  // and a failed creation announces nothing. The lambda holds its own copy of the path, and
  // awaiting it means the model gets its answer after the change has been posted.
  auto announcing = platform::async::runOnMainActor([projectPath] { AgentRulesChange::post(projectPath); });
  co_await std::move(announcing);

  OrderedJson object = OrderedJson::object();
  object["id"] = rule.id;
  object["filename"] = rule.filename;
  object["title"] = rule.title;
  object["description"] = rule.description;
  object["file_size"] = rule.fileSize;
  object["created_at"] = rule.createdAt.timeIntervalSince1970();
  object["file_path"] = rule.filePath;
  OrderedJson answer = OrderedJson::object();
  answer["success"] = true;
  answer["message"] = "Rule document created successfully";
  answer["rule"] = std::move(object);
  co_return document(answer, R"({"success":false})");
}

}  // namespace kivo::plugin_agent_rules
