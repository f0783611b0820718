/*
 * Implements read_file and write_file, which resolve a path, do their disk work on a worker thread
 * and answer with a text. The read state ties them together: both record a file's modification
 * time per conversation, and write_file has the state check the time on disk before it replaces a
 * regular file. For that, both tools have to share one state object and use the same path text for
 * a file. Without a state or a conversation ID, neither recording nor checking takes place.
 */
#include "BuiltInFileTools/FileReadWriteTools.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>

#include "BuiltInFileTools/BuiltInToolError.hpp"
#include "BuiltInFileTools/TextFileWindow.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "KitFileSystem/WorkspaceFileWrite.hpp"
#include "KitFileSystem/WorkspaceReadFileState.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Graphemes.hpp"

namespace kivo::built_in_file_tools {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionCapability;
using kit_agent_tool::ToolExecutionError;
using platform::async::Task;
using platform::json::Json;

// --- read_file -------------------------------------------------------------------------------------

namespace {

// parallelReadOnly declares that a call changes nothing on disk, and perform has to keep to that.
// The schema tells the model both bounds of limit, while perform itself refuses only values under
// 1 and passes larger ones on to TextFileWindow.
BuiltInToolDefinition readFileToolDefinition() {
  return BuiltInToolDefinition{
      .name = "read_file",
      .description =
          "Read UTF-8 text from a file by line range. Large files should be read in chunks with offset and limit.",
      .inputSchema = std::make_shared<const Json>(
          Json{{"type", "object"},
               {"properties",
                {{"path",
                  {{"type", "string"},
                   {"description", "The absolute or workspace-relative path to the UTF-8 text file to read"}}},
                 {"offset",
                  {{"type", "integer"},
                   {"description",
                    "1-based line number to start reading from. Negative values count backwards from the end "
                    "(e.g. -1 is the last line)."}}},
                 {"limit",
                  {{"type", "integer"},
                   {"minimum", 1},
                   {"maximum", 2000},
                   {"description",
                    "Maximum number of lines to return. Defaults to 2000 and is capped at 2000 per request."}}}}},
               {"required", Json::array({"path"})}}),
      .riskLevel = CommandRiskLevel::low,
      .executionCapability = ToolExecutionCapability::parallelReadOnly,
  };
}

}  // namespace

ReadFileTool::ReadFileTool(WorkspaceRootProvider workspaceRootProvider, ReadFileStatePtr readFileState)
    : WorkspaceTool(readFileToolDefinition(), std::move(workspaceRootProvider)),
      readFileState_(std::move(readFileState)) {}

// The line range is shown only when there is an offset: offset 10 with limit 50 gives both
// numbers, offset 10 alone gives the start, and a limit alone is left out.
std::string ReadFileTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const auto path = stringArgument("path", arguments);
  if (!path) return "读取文件";
  const std::string name = lastPathComponent(*path);
  const auto offset = ToolArgument::intForKey("offset", arguments);
  if (!offset) return "读取 " + name;
  const auto limit = ToolArgument::intForKey("limit", arguments);
  if (!limit) return "读取 " + name + "（从第 " + std::to_string(*offset) + " 行起）";
  return "读取 " + name + "（第 " + std::to_string(*offset) + " 行起，最多 " + std::to_string(*limit) + " 行）";
}

std::optional<std::string> ReadFileTool::targetPath(const ToolArgumentDictionary& arguments,
                                                    const std::optional<std::string>& root) const {
  const auto path = stringArgument("path", arguments);
  return path ? resolveToolPath(*path, root) : std::nullopt;
}

Task<ToolCallResult> ReadFileTool::perform(ToolArgumentDictionary arguments, WorkspaceCall call) const {
  const auto path = stringArgument("path", arguments);
  if (!path) throw BuiltInToolError("ReadFileTool", 400, "Missing 'path' argument");
  auto file = resolveToolPath(*path, call.root);
  if (!file) throw ToolExecutionError::executionFailed("read_file", noWorkspaceRootReason);

  const auto offset = ToolArgument::intForKey("offset", arguments);
  // intForKey gives none both for an absent key and for a value it cannot read, so contains tells
  // the two apart: the first means the default, the second is an error. Zero and negative offsets
  // pass on to the reader.
  const bool offsetGiven = arguments.contains("offset");
  if (offsetGiven && !offset) {
    throw ToolExecutionError::executionFailed("read_file", "'offset' must be an integer line number.");
  }
  const auto limit = ToolArgument::intForKey("limit", arguments);
  const bool limitGiven = arguments.contains("limit");
  if (limitGiven && (!limit || *limit < 1)) {
    throw ToolExecutionError::executionFailed("read_file", "'limit' must be a positive integer.");
  }
  const bool wholeFile = !offsetGiven && !limitGiven;
  // A reader that is not null implies a conversation ID, which makes the *conversation in the job
  // below valid.
  const auto reader = call.conversationID ? readFileState_ : nullptr;
  auto reading = [file = std::move(*file), offset, limit, wholeFile, reader, conversation = call.conversationID] {
    try {
      // Filled by the read itself and recorded only after it succeeds, so a failed read leaves no
      // new entry in the state.
      std::chrono::system_clock::time_point modifiedAt;
      std::string text = TextFileWindow::read(file, offset, limit, wholeFile, &modifiedAt);
      if (reader) reader->record(*conversation, file, kit_file_system::WorkspaceReadFileSnapshot{modifiedAt});
      return text;
    } catch (const ToolExecutionError&) {
      // Errors already worded for the model keep their text; without this clause the next one
      // would wrap them a second time.
      throw;
    } catch (...) {
      throw ToolExecutionError::executionFailed(
          "read_file", "Error reading file: " + kit_agent_tool::toolErrorDescription(std::current_exception()));
    }
  };
  auto blocking = platform::async::runBlocking(std::move(reading), platform::async::WorkPriority::userInitiated);
  std::string text = co_await std::move(blocking);
  co_return successfulResult(std::move(text));
}

// --- write_file ------------------------------------------------------------------------------------

namespace {

BuiltInToolDefinition writeFileToolDefinition() {
  return BuiltInToolDefinition{
      .name = "write_file",
      .description = "Write UTF-8 text content to a file.",
      .inputSchema = std::make_shared<const Json>(
          Json{{"type", "object"},
               {"properties",
                {{"path", {{"type", "string"}, {"description", "Absolute or workspace-relative path to the file"}}},
                 {"content", {{"type", "string"}, {"description", "UTF-8 text content to write"}}}}},
               {"required", Json::array({"path", "content"})}}),
      .riskLevel = CommandRiskLevel::medium,
      .executionCapability = ToolExecutionCapability::serialSideEffect,
  };
}

}  // namespace

WriteFileTool::WriteFileTool(WorkspaceRootProvider workspaceRootProvider, ReadFileStatePtr readFileState)
    : WorkspaceTool(writeFileToolDefinition(), std::move(workspaceRootProvider)),
      readFileState_(std::move(readFileState)) {}

std::string WriteFileTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const auto path = stringArgument("path", arguments);
  return path ? "写入 " + lastPathComponent(*path) : "写入文件";
}

std::optional<std::string> WriteFileTool::targetPath(const ToolArgumentDictionary& arguments,
                                                     const std::optional<std::string>& root) const {
  const auto path = stringArgument("path", arguments);
  return path ? resolveToolPath(*path, root) : std::nullopt;
}

Task<ToolCallResult> WriteFileTool::perform(ToolArgumentDictionary arguments, WorkspaceCall call) const {
  auto path = stringArgument("path", arguments);
  auto content = stringArgument("content", arguments);
  // An empty content is a text like any other and passes; only an absent or non-text one is
  // refused.
  if (!path || !content) throw BuiltInToolError("WriteFileTool", 400, "Missing path or content");
  auto resolved = resolveToolPath(*path, call.root);
  if (!resolved) throw ToolExecutionError::executionFailed("write_file", noWorkspaceRootReason);
  // Counted before content is moved into the job. These are characters as a reader sees them, not
  // bytes: "héllo" counts 5 though it takes 6 bytes in UTF-8.
  const std::size_t characters = platform::unicode::graphemeCount(*content);
  const auto reader = call.conversationID ? readFileState_ : nullptr;
  auto writing = [file = std::filesystem::path(std::move(*resolved)), content = std::move(*content), reader,
                  conversation = call.conversationID] {
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status looks at the link itself, not its target. For a path where nothing exists it
    // reports not found without throwing, so a new file passes both checks below.
    const auto entry = fs::symlink_status(file, error);
    if (fs::is_symlink(entry)) {
      throw ToolExecutionError::executionFailed(
          "write_file", file.string() + " is a symbolic link (to " + fs::read_symlink(file, error).string() +
                            "); write_file does not write through links. Write to the path of the file itself.");
    }
    // Must come before folders are made or anything is written, so that a refused write leaves the
    // disk as it was. When no date can be had, the check is skipped.
    if (reader && fs::is_regular_file(entry)) {
      if (const auto current = kit_file_system::WorkspaceReadFileState::modificationDate(file)) {
        reader->ensureUnchangedSinceRead(*conversation, file.string(), *current);
      }
    }
    // Creates every missing parent and accepts those that exist; a failure throws and ends the job
    // before the write.
    fs::create_directories(file.parent_path());
    // The link check above holds only for the moment it ran, so the writer is told to refuse a
    // link as well.
    kit_file_system::detail::writeWorkspaceFile(file, content, platform::paths::ExistingTarget::refuseLink);
    if (!reader) return;
    // The write itself changed the date. Recording the new one keeps the conversation's next write
    // from taking this one for a change made by someone else.
    if (const auto written = kit_file_system::WorkspaceReadFileState::modificationDate(file)) {
      reader->record(*conversation, file.string(), kit_file_system::WorkspaceReadFileSnapshot{*written});
    }
  };
  auto blocking = platform::async::runBlocking(std::move(writing), platform::async::WorkPriority::userInitiated);
  co_await std::move(blocking);
  co_return successfulResult("Wrote " + std::to_string(characters) + " characters to " + *path);
}

}  // namespace kivo::built_in_file_tools
