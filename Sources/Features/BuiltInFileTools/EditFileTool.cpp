/*
 * Runs edit_file: checks the arguments, resolves the path, hands the edit to WorkspaceFileEditor
 * on a worker thread and words the outcome for the model. Bad arguments throw before any work is
 * queued, and whatever the editor throws is turned into one error type. The read state given to
 * the constructor goes to the editor together with the conversation's ID.
 */
#include "BuiltInFileTools/EditFileTool.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "BuiltInFileTools/BuiltInToolError.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "KitFileSystem/WorkspaceFileEditor.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::built_in_file_tools {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionCapability;
using kit_file_system::WorkspaceFileEditOutcome;
using platform::async::Task;
using platform::json::Json;

namespace {

// The property names must stay the same as the keys perform reads. The required list holds the
// three arguments whose absence it answers with 400; replace_all may be left out and then counts
// as false.
BuiltInToolDefinition editFileToolDefinition() {
  return BuiltInToolDefinition{
      .name = "edit_file",
      .description = "Perform exact string replacements in a file.",
      .inputSchema = std::make_shared<const Json>(Json{
          {"type", "object"},
          {"properties",
           {{"file_path",
             {{"type", "string"}, {"description", "The absolute or workspace-relative path to the file to modify"}}},
            {"old_string", {{"type", "string"}, {"description", "The text to replace"}}},
            {"new_string", {{"type", "string"}, {"description", "The text to replace it with"}}},
            {"replace_all",
             {{"type", "boolean"}, {"description", "Replace all occurrences of old_string (default false)"}}},
            {"display_name", {{"type", "string"}, {"description", "Short description shown to the user"}}}}},
          {"required", Json::array({"file_path", "old_string", "new_string"})}}),
      .riskLevel = CommandRiskLevel::high,
      .executionCapability = ToolExecutionCapability::serialSideEffect,
  };
}

}  // namespace

// Only an update carries a diff; the other two kinds return early. The match count appears only
// for a replace-all edit: with matchCount 3 the text says "All 3 occurrences".
std::string editFileReport(const std::string& path, const WorkspaceFileEditOutcome& outcome) {
  switch (outcome.kind) {
    case WorkspaceFileEditOutcome::Kind::createdNewFile:
      return "Created new file: " + path;
    case WorkspaceFileEditOutcome::Kind::wroteEmptyFile:
      return "Wrote content to empty file: " + path;
    case WorkspaceFileEditOutcome::Kind::updated:
      break;
  }
  if (outcome.replaceAll) {
    return "The file " + path + " has been updated. All " + std::to_string(outcome.matchCount) +
           " occurrences were successfully replaced.\n\n" + outcome.diff;
  }
  return "The file " + path + " has been updated successfully.\n\n" + outcome.diff;
}

EditFileTool::EditFileTool(WorkspaceRootProvider workspaceRootProvider, ReadFileStatePtr readFileState)
    : WorkspaceTool(editFileToolDefinition(), std::move(workspaceRootProvider)),
      readFileState_(std::move(readFileState)) {}

// Works from the argument as given, since no root is at hand: "src/main.cpp" gives "编辑 main.cpp".
std::string EditFileTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const auto path = stringArgument("file_path", arguments);
  return path ? "编辑 " + lastPathComponent(*path) : "编辑文件";
}

// Must resolve the path just as perform does, or the path named here would not be the file edited.
// A missing or unresolvable path gives none here and an error there.
std::optional<std::string> EditFileTool::targetPath(const ToolArgumentDictionary& arguments,
                                                    const std::optional<std::string>& root) const {
  const auto path = stringArgument("file_path", arguments);
  return path ? resolveToolPath(*path, root) : std::nullopt;
}

Task<ToolCallResult> EditFileTool::perform(ToolArgumentDictionary arguments, WorkspaceCall call) const {
  auto path = stringArgument("file_path", arguments);
  auto oldString = stringArgument("old_string", arguments);
  auto newString = stringArgument("new_string", arguments);
  // Absent and non-text values are refused, empty texts are not: an empty old_string is a valid
  // request.
  if (!path || !oldString || !newString) {
    throw BuiltInToolError("EditFileTool", 400, "Missing required arguments (file_path, old_string, new_string).");
  }
  const bool replaceAll = boolArgument("replace_all", arguments).value_or(false);
  auto file = resolveToolPath(*path, call.root);
  if (!file) throw BuiltInToolError("EditFileTool", 500, noWorkspaceRootReason);
  // The job runs on another thread, so it owns its texts and holds its own copy of the state
  // pointer. path is not moved, because the report below still needs it.
  auto editing = [file = std::move(*file), oldString = std::move(*oldString), newString = std::move(*newString),
                  replaceAll, state = readFileState_, conversation = call.conversationID] {
    try {
      return kit_file_system::WorkspaceFileEditor::edit(file, oldString, newString, replaceAll, conversation,
                                                        state.get());
    } catch (...) {
      // current_exception gives the editor's error only while it is being handled, so the
      // description is taken here, before the new error travels to the awaiting coroutine.
      throw BuiltInToolError("EditFileTool", 500, kit_agent_tool::toolErrorDescription(std::current_exception()));
    }
  };
  auto blocking = platform::async::runBlocking(std::move(editing), platform::async::WorkPriority::userInitiated);
  const WorkspaceFileEditOutcome outcome = co_await std::move(blocking);
  co_return successfulResult(editFileReport(*path, outcome));
}

}  // namespace kivo::built_in_file_tools
