/*
 * Turns agent calls to read, write and edit files into requests on a shared ACPFileBridge, and
 * rates how risky a call is. A run first takes its required strings out of the argument dictionary
 * and throws ACPToolError before the bridge is used when one is missing; it then awaits the bridge
 * and wraps the answer in a time-stamped result. Risk is worked out apart from the run:
 * riskLevelInProject and approvalReason both find the file through targetPath, which reads the
 * argument named by pathArgument_. A tool whose path has another key must therefore give that key
 * to the base constructor.
 */
#include "PluginACP/ACPFileTools.hpp"

#include <algorithm>
#include <utility>

#include "BuiltInFileTools/BuiltInToolArguments.hpp"
#include "BuiltInFileTools/EditFileTool.hpp"
#include "BuiltInFileTools/WorkspaceTool.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Graphemes.hpp"

namespace kivo::plugin_acp {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::LanguagePreference;
using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionCapability;
using kit_agent_tool::ToolExecutionContext;
using platform::json::Json;

namespace {

// The argument when it is a string.
const std::string* stringArgument(const ToolArgumentDictionary& arguments, const std::string& key) {
  // An absent key and a value of another type both give nullptr, so callers can't tell them apart.
  // The pointer refers to the string inside the dictionary and must not outlive it.
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->second.value().is_string()) return nullptr;
  return &found->second.value().get_ref<const std::string&>();
}

// Copies the value, so the result stays valid after the dictionary is gone. An empty string counts
// as present: only absence or a non-string throws.
std::string requiredString(const ToolArgumentDictionary& arguments, const std::string& key) {
  const std::string* value = stringArgument(arguments, key);
  if (value == nullptr) throw ACPToolError::missingArgument(key);
  return *value;
}

// The last component of a file path ("/a/b/c.txt" gives "c.txt"; trailing slashes do not count).
std::string lastPathComponent(const std::string& path) {
  // For "/a/b/" the loop moves end from 5 to 4, the slash before "b" is found at 2, and substr(3,
  // 1) gives "b". Stopping at 1 leaves one slash of a path such as "///", which the next test
  // returns as "/".
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end == 1 && path[0] == '/') return "/";
  // With an empty path, end - 1 wraps to the largest size_t, which rfind takes as "search from the
  // end". It finds nothing, so start is 0 and the result is empty.
  const std::size_t slash = path.rfind('/', end - 1);
  const std::size_t start = slash == std::string::npos || end == 0 ? 0 : slash + 1;
  return path.substr(start, end - start);
}

// Looks up the fixed key "path", which suits the read and write tools; the edit tool names its
// file under "file_path" and builds its own text. Without a string path the fallback stands alone,
// with no file name.
std::string summary(const ToolArgumentDictionary& arguments, const char* verb, const char* fallback) {
  const std::string* path = stringArgument(arguments, "path");
  if (path == nullptr) return fallback;
  return std::string(verb) + lastPathComponent(*path);
}

// Out-of-range numbers are pulled to the nearest bound rather than refused: with max 10000, 0
// becomes 1 and 25000 becomes 10000. An absent value stays nullopt, so the bridge can tell "not
// given" from a number.
std::optional<std::int64_t> clamped(const ToolArgumentDictionary& arguments, const std::string& key, std::int64_t max) {
  const auto value = ToolArgument::intForKey(key, arguments);
  if (!value) return std::nullopt;
  return std::clamp<std::int64_t>(*value, 1, max);
}

// The time is taken when the result is built, which in the tools below is after the bridge has
// answered, not when the call began.
ToolCallResult textResult(std::string content) {
  return ToolCallResult{.content = std::move(content), .executedAt = platform::foundation::Date::now()};
}

}  // namespace

// The base class is initialised before argument_, so the message is built from name while it still
// holds its text; only then is name moved away.
ACPToolError::ACPToolError(std::string name)
    : std::runtime_error("Missing required argument: " + name), argument_(std::move(name)) {}

// The constructor is private, which makes this the way for other code to create the error.
ACPToolError ACPToolError::missingArgument(std::string name) { return ACPToolError(std::move(name)); }

// The path key defaults to "path" in the declaration. It steers risk and approval only; each run
// reads its own path argument by literal name, so the two must be kept the same.
ACPFileTool::ACPFileTool(std::shared_ptr<ACPFileBridge> bridge, std::string name, ToolExecutionCapability capability,
                         std::string pathArgument)
    : name_(std::move(name)),
      capability_(capability),
      bridge_(std::move(bridge)),
      pathArgument_(std::move(pathArgument)) {}

// The arguments play no part here. What a particular call reaches is expressed by
// riskLevelInProject and approvalReason instead.
bool ACPFileTool::requiresApproval(const ToolArgumentDictionary&) const { return false; }

std::optional<std::string> ACPFileTool::targetPath(const ToolArgumentDictionary& arguments,
                                                   const std::optional<std::string>& projectPath) const {
  // Uses the tool's own key, so one implementation serves "path" and "file_path" alike.
  const std::string* path = stringArgument(arguments, pathArgument_);
  if (path == nullptr) return std::nullopt;
  // Resolved as the built-in tools resolve it, so the same call is judged the same whichever serves it.
  return built_in_file_tools::resolveToolPath(*path, projectPath);
}

CommandRiskLevel ACPFileTool::riskLevelInProject(const ToolArgumentDictionary& arguments,
                                                 const std::optional<std::string>& projectPath) const {
  // A virtual call: the concrete tool supplies low, medium or high, and the checks below either
  // keep that level or raise it to high, never lower it.
  const CommandRiskLevel own = riskLevel(arguments);
  const auto target = targetPath(arguments, projectPath);
  if (!target) return own;
  // With no project there is nothing to measure the target against, so even a read is rated high.
  // This test must stay ahead of the dereference of projectPath below.
  if (!projectPath) return CommandRiskLevel::high;
  const auto reach = built_in_file_tools::workspaceReach(*target, projectPath);
  // Outside the project, or inside one that is no folder, the run refuses the call at once: there is
  // nothing to ask the user.
  if (!reach.inside || built_in_file_tools::workingDirectoryRefusal(*target, *projectPath, false)) return own;
  // The raise matters for reads (low) and writes (medium); an edit is already high, so its level
  // is the same either way.
  return reach.sensitive ? CommandRiskLevel::high : own;
}

std::optional<std::string> ACPFileTool::approvalReason(const ToolArgumentDictionary& arguments,
                                                       const std::optional<std::string>& projectPath) const {
  // Shares targetPath with the risk check, so the reason given to the user concerns the same
  // resolved file that was rated.
  const auto target = targetPath(arguments, projectPath);
  if (!target) return std::nullopt;
  return built_in_file_tools::workspaceApprovalReason(*target, projectPath);
}

// --- read_file -------------------------------------------------------------------------------------

ACPReadFileTool::ACPReadFileTool(std::shared_ptr<ACPFileBridge> bridge, std::string name,
                                 ToolExecutionCapability capability)
    : ACPFileTool(std::move(bridge), std::move(name), capability) {}

std::string ACPReadFileTool::description(LanguagePreference) const {
  return "Read UTF-8 text from a file through the editor. Returns the editor's current content, including unsaved "
         "changes.";
}

// The maxima repeat the clamp bounds in executeWithContext. The schema tells the model the range,
// while the clamp enforces it, so a changed limit belongs in both places.
Json ACPReadFileTool::inputSchema(LanguagePreference) const {
  return Json{{"type", "object"},
              {"properties",
               {{"path", {{"type", "string"}, {"description", "Absolute or workspace-relative path to the file to read"}}},
                {"line",
                 {{"type", "integer"},
                  {"minimum", 1},
                  {"maximum", 1000000},
                  {"description", "1-based line number to start reading from"}}},
                {"limit",
                 {{"type", "integer"},
                  {"minimum", 1},
                  {"maximum", 10000},
                  {"description", "Maximum number of lines to read"}}}}},
              {"required", Json::array({"path"})}};
}

CommandRiskLevel ACPReadFileTool::riskLevel(const ToolArgumentDictionary&) const { return CommandRiskLevel::low; }

std::string ACPReadFileTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  return summary(arguments, "读取 ", "读取文件");
}

platform::async::Task<ToolCallResult> ACPReadFileTool::executeWithContext(ToolExecutionContext context,
                                                                          ToolArgumentDictionary arguments) const {
  // Context and arguments are taken by value, so they live in the coroutine frame and can still be
  // used after a suspension.
  std::string path = requiredString(arguments, "path");
  const auto line = clamped(arguments, "line", 1000000);
  const auto limit = clamped(arguments, "limit", 10000);
  // Copies the shared_ptr, since bridge() returns a reference to the tool's member. The coroutine
  // then holds its own share and the bridge stays alive through the await.
  auto shared = bridge();
  std::string text = co_await shared->readTextFile(context.conversationID, std::move(path), line, limit);
  co_return textResult(std::move(text));
}

// --- write_file ------------------------------------------------------------------------------------

ACPWriteFileTool::ACPWriteFileTool(std::shared_ptr<ACPFileBridge> bridge, std::string name,
                                   ToolExecutionCapability capability)
    : ACPFileTool(std::move(bridge), std::move(name), capability) {}

std::string ACPWriteFileTool::description(LanguagePreference) const {
  return "Write UTF-8 text content to a file through the editor.";
}

Json ACPWriteFileTool::inputSchema(LanguagePreference) const {
  return Json{{"type", "object"},
              {"properties",
               {{"path", {{"type", "string"}, {"description", "Absolute or workspace-relative path to the file to write"}}},
                {"content", {{"type", "string"}, {"description", "UTF-8 text content to write"}}}}},
              {"required", Json::array({"path", "content"})}};
}

// The level for an ordinary write. The base class raises it to high when the target is sensitive
// or the project is unknown.
CommandRiskLevel ACPWriteFileTool::riskLevel(const ToolArgumentDictionary&) const { return CommandRiskLevel::medium; }

std::string ACPWriteFileTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  return summary(arguments, "写入 ", "写入文件");
}

platform::async::Task<ToolCallResult> ACPWriteFileTool::executeWithContext(ToolExecutionContext context,
                                                                           ToolArgumentDictionary arguments) const {
  std::string path = requiredString(arguments, "path");
  std::string content = requiredString(arguments, "content");
  // Counted before content is moved into the bridge call, after which its text can't be relied on.
  // Graphemes are what a reader sees as characters: "e" followed by a combining accent counts as
  // one, though it is three bytes.
  const std::size_t characters = platform::unicode::graphemeCount(content);
  auto shared = bridge();
  // The path is passed without a move because the report below still needs it. If the write
  // throws, the await rethrows here and no success text is produced.
  co_await shared->writeTextFile(context.conversationID, path, std::move(content));
  co_return textResult("Wrote " + std::to_string(characters) + " characters to " + path);
}

// --- edit_file -------------------------------------------------------------------------------------

ACPEditFileTool::ACPEditFileTool(std::shared_ptr<ACPFileBridge> bridge, std::string name,
                                 ToolExecutionCapability capability)
    : ACPFileTool(std::move(bridge), std::move(name), capability, "file_path") {}

std::string ACPEditFileTool::description(LanguagePreference) const {
  return "Perform exact string replacements in a file through the editor. Works on the editor's current content, "
         "including unsaved changes.";
}

// The key "file_path" must match the one given to the base constructor, or risk and approval would
// look for a path that the model never sends.
Json ACPEditFileTool::inputSchema(LanguagePreference) const {
  return Json{{"type", "object"},
              {"properties",
               {{"file_path", {{"type", "string"}, {"description", "Absolute or workspace-relative path to the file to modify"}}},
                {"old_string", {{"type", "string"}, {"description", "The text to replace"}}},
                {"new_string", {{"type", "string"}, {"description", "The text to replace it with"}}},
                {"replace_all",
                 {{"type", "boolean"}, {"description", "Replace all occurrences of old_string (default false)"}}}}},
              {"required", Json::array({"file_path", "old_string", "new_string"})}};
}

CommandRiskLevel ACPEditFileTool::riskLevel(const ToolArgumentDictionary&) const { return CommandRiskLevel::high; }

std::string ACPEditFileTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  // Reads "file_path" directly, as the shared summary helper knows only "path".
  const std::string* path = stringArgument(arguments, "file_path");
  return path == nullptr ? "编辑文件" : "编辑 " + lastPathComponent(*path);
}

platform::async::Task<ToolCallResult> ACPEditFileTool::executeWithContext(ToolExecutionContext context,
                                                                          ToolArgumentDictionary arguments) const {
  std::string path = requiredString(arguments, "file_path");
  std::string oldString = requiredString(arguments, "old_string");
  // An empty new_string passes, so a call can delete the matched text.
  std::string newString = requiredString(arguments, "new_string");
  // When boolArgument yields no value the edit is asked for a single replacement, in line with the
  // default stated in the schema.
  const bool replaceAll = built_in_file_tools::boolArgument("replace_all", arguments).value_or(false);
  auto shared = bridge();
  // The two strings are moved as they are not needed again; path is kept for editFileReport, which
  // builds the result text from it and the outcome.
  const auto outcome =
      co_await shared->editTextFile(context.conversationID, path, std::move(oldString), std::move(newString), replaceAll);
  co_return textResult(built_in_file_tools::editFileReport(path, outcome));
}

}  // namespace kivo::plugin_acp
