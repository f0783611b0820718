/*
 * Carries out ls and glob: works out the directory from the arguments and the workspace root,
 * walks it and joins the entries found into one text. In both tools perform settles the arguments
 * and the target first, then hands a closure that owns its data to runBlocking and awaits the
 * text, which keeps the file system work out of the coroutine's own body. listing and
 * matchingPaths are static and keep no state between calls; both tools share listingTarget and
 * isHidden. Refusals leave as ToolExecutionError, while a search without matches is an ordinary
 * answer.
 */
#include "BuiltInFileTools/ListingTools.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <utility>

#include "BuiltInFileTools/GlobPattern.hpp"
#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::built_in_file_tools {

namespace fs = std::filesystem;
using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionCapability;
using kit_agent_tool::ToolExecutionError;
using platform::async::Task;
using platform::json::Json;

namespace {

// Applied to the entries met in a walk, not to the starting directory, so a directory such as
// /home/.config can itself be listed or searched.
bool isHidden(const fs::path& entry) { return entry.filename().native().starts_with('.'); }

// Whether the entry itself (a symbolic link is not followed) is a directory; false when unknown.
bool isDirectoryEntry(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_directory(error) && !entry.is_symlink(error);
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

std::optional<std::string> listingTarget(const std::optional<std::string>& path,
                                         const std::optional<std::string>& root) {
  // A path of nothing but whitespace trims to empty and counts as absent, so the root is used.
  const std::string target = path ? platform::unicode::trimWhitespaceAndNewlines(*path) : std::string();
  if (!target.empty()) return resolveToolPath(target, root);
  // A root that is not absolute is not used as the directory itself.
  if (root && root->starts_with('/')) return root;
  return std::nullopt;
}

// --- ls --------------------------------------------------------------------------------------------

namespace {

// Neither property is required: without "path" the workspace root is listed, and without
// "recursive" the listing is flat.
BuiltInToolDefinition listDirectoryToolDefinition() {
  return BuiltInToolDefinition{
      .name = "ls",
      .description = "List files and directories at a given path. Useful for exploring the project structure.",
      .inputSchema = std::make_shared<const Json>(
          Json{{"type", "object"},
               {"properties",
                {{"path", {{"type", "string"}, {"description", "The absolute path to the directory to list"}}},
                 {"recursive",
                  {{"type", "boolean"},
                   {"description", "Whether to list subdirectories recursively. Defaults to false."}}}}}}),
      .riskLevel = CommandRiskLevel::low,
      .executionCapability = ToolExecutionCapability::parallelReadOnly,
  };
}

}  // namespace

ListDirectoryTool::ListDirectoryTool(WorkspaceRootProvider workspaceRootProvider)
    : WorkspaceTool(listDirectoryToolDefinition(), std::move(workspaceRootProvider)) {}

std::string ListDirectoryTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const auto path = stringArgument("path", arguments);
  return path ? "列出 " + lastPathComponent(*path) + " 目录" : "列出目录";
}

ListDirectoryTool::Listing ListDirectoryTool::listing(const fs::path& directory, bool recursive,
                                                      std::int64_t maxItems) {
  // Clamped before the cast, since -1 would otherwise turn into a huge limit.
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, maxItems));
  Listing result;
  if (!recursive) {
    std::vector<std::pair<std::string, bool>> entries;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (isHidden(entry.path())) continue;
      entries.emplace_back(entry.path().filename().string(), isDirectoryEntry(entry));
    }
    // The whole directory is read and sorted before the cut, so the entries kept are the first by
    // name, not the first the file system happened to return.
    std::sort(entries.begin(), entries.end());
    result.truncated = entries.size() > limit;
    if (result.truncated) entries.resize(limit);
    // The slash is added after sorting so that it does not affect the order: "a" sorts before
    // "a.txt", but "a/" would sort after it.
    for (auto& [name, isDirectory] : entries) result.lines.push_back(isDirectory ? name + "/" : std::move(name));
    return result;
  }
  std::error_code error;
  fs::recursive_directory_iterator walk(directory, fs::directory_options::skip_permission_denied, error);
  // A walk that cannot be opened gives an empty listing, where the flat branch throws.
  if (error) return result;
  const std::string prefix = directory.string();
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) break;
    const fs::directory_entry& entry = *walk;
    if (isHidden(entry.path())) {
      // Without this the walk would go on into the hidden directory and list its contents.
      walk.disable_recursion_pending();
      continue;
    }
    // Tested once a further visible entry has turned up: exactly 500 visible entries are not
    // truncated, the 501st makes them so. Hidden entries do not count.
    if (result.lines.size() >= limit) {
      result.truncated = true;
      break;
    }
    const std::string path = entry.path().string();
    std::string line;
    if (path.starts_with(prefix)) {
      // Skips the separators behind the prefix, whether or not the directory was given with a
      // trailing slash: for "/a/b", the entry "/a/b/c/d" becomes "c/d".
      const std::size_t start = path.find_first_not_of('/', prefix.size());
      line = start == std::string::npos ? std::string() : path.substr(start);
    } else {
      line = entry.path().filename().string();
    }
    if (isDirectoryEntry(entry)) line += '/';
    result.lines.push_back(std::move(line));
  }
  return result;
}

// perform resolves its directory through this method too, so both go by the same rule.
std::optional<std::string> ListDirectoryTool::targetPath(const ToolArgumentDictionary& arguments,
                                                         const std::optional<std::string>& root) const {
  return listingTarget(stringArgument("path", arguments), root);
}

Task<ToolCallResult> ListDirectoryTool::perform(ToolArgumentDictionary arguments, WorkspaceCall call) const {
  auto target = targetPath(arguments, call.root);
  if (!target) throw ToolExecutionError::executionFailed("ls", noWorkspaceRootReason);
  const bool recursive = boolArgument("recursive", arguments).value_or(false);
  // The closure takes its values by move and copy, so it does not refer back to the coroutine's
  // arguments.
  auto listingDirectory = [directory = std::move(*target), recursive] {
    struct stat status {};
    // stat follows symbolic links, so a link to a directory can be listed. The check comes before
    // the walk because a recursive walk would answer a missing directory with an empty listing.
    if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      throw ToolExecutionError::executionFailed("ls", "Directory does not exist: " + directory);
    }
    try {
      Listing found = listing(directory, recursive, maxItems);
      std::string text = joinedLines(found.lines);
      if (found.truncated) text += "\n... (truncated)";
      return text;
    } catch (const ToolExecutionError&) {
      // Passed on unchanged, so that the handler below wraps other exceptions, such as the
      // filesystem_error of a flat listing.
      throw;
    } catch (...) {
      throw ToolExecutionError::executionFailed(
          "ls", "Error listing directory: " + kit_agent_tool::toolErrorDescription(std::current_exception()));
    }
  };
  auto blocking = platform::async::runBlocking(std::move(listingDirectory));
  std::string text = co_await std::move(blocking);
  co_return successfulResult(std::move(text));
}

// --- glob ------------------------------------------------------------------------------------------

namespace {

// The schema requires "pattern", yet perform checks for it again and does not rely on the caller
// having applied the schema.
BuiltInToolDefinition globToolDefinition() {
  return BuiltInToolDefinition{
      .name = "glob",
      .description = "Find files matching a glob pattern under a directory.",
      .inputSchema = std::make_shared<const Json>(
          Json{{"type", "object"},
               {"properties",
                {{"pattern",
                  {{"type", "string"}, {"description", "Glob pattern, for example **/*Conversation*Plugin*.swift"}}},
                 {"path",
                  {{"type", "string"},
                   {"description", "Absolute directory to search; defaults to the current working directory"}}}}},
               {"required", Json::array({"pattern"})}}),
      .riskLevel = CommandRiskLevel::low,
      .executionCapability = ToolExecutionCapability::parallelReadOnly,
  };
}

}  // namespace

GlobTool::GlobTool(WorkspaceRootProvider workspaceRootProvider)
    : WorkspaceTool(globToolDefinition(), std::move(workspaceRootProvider)) {}

std::string GlobTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const auto pattern = stringArgument("pattern", arguments);
  return pattern ? "搜索 " + *pattern : "搜索文件";
}

// Tests each visible entry's path, relative to the directory, against the pattern. A directory
// that matches is still walked, so entries below it can match as well.
std::vector<std::string> GlobTool::matchingPaths(const std::string& directory, const GlobPattern& pattern) {
  std::vector<std::string> matches;
  std::error_code error;
  fs::recursive_directory_iterator walk(directory, fs::directory_options::skip_permission_denied, error);
  if (error) return matches;
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) break;
    const fs::path& path = walk->path();
    if (isHidden(path)) {
      walk.disable_recursion_pending();
      continue;
    }
    const std::string& text = path.native();
    // Cuts the directory off by length, which relies on the walk's paths beginning with it: for
    // "/w", "/w/src/a.cpp" becomes "src/a.cpp" once the slash is gone. The min keeps substr from
    // throwing on a shorter path. The view points into the walk's current entry, so a match is
    // copied before the walk moves on.
    std::string_view relative = std::string_view(text).substr(std::min(directory.size(), text.size()));
    while (relative.starts_with('/')) relative.remove_prefix(1);
    while (relative.ends_with('/')) relative.remove_suffix(1);
    if (!pattern.matches(relative)) continue;
    matches.emplace_back(relative);
    // Ends the walk at the 500th match, so which matches are kept depends on the walk's order.
    if (matches.size() >= maxMatches) break;
  }
  return matches;
}

std::optional<std::string> GlobTool::targetPath(const ToolArgumentDictionary& arguments,
                                                const std::optional<std::string>& root) const {
  // Standardised because matchingPaths cuts its relative paths by this string's length.
  const auto target = listingTarget(stringArgument("path", arguments), root);
  return target ? std::optional<std::string>(standardizedPath(*target)) : std::nullopt;
}

Task<ToolCallResult> GlobTool::perform(ToolArgumentDictionary arguments, WorkspaceCall call) const {
  const auto pattern = stringArgument("pattern", arguments);
  // An absent and an empty pattern are refused alike, before the path is looked at.
  if (!pattern || pattern->empty()) throw ToolExecutionError::executionFailed("glob", "Missing 'pattern' argument");
  auto target = targetPath(arguments, call.root);
  if (!target) {
    throw ToolExecutionError::executionFailed("glob", "No search path available; provide an absolute 'path'");
  }
  auto searching = [directory = std::move(*target), pattern = *pattern] {
    struct stat status {};
    // Asks just whether the path exists. For one that is no directory the walk cannot be opened,
    // and the answer is that nothing matched.
    if (::stat(directory.c_str(), &status) != 0) {
      throw ToolExecutionError::executionFailed("glob", "Directory does not exist: " + directory);
    }
    const std::vector<std::string> matches = matchingPaths(directory, GlobPattern(pattern));
    // Finding nothing is a successful result with a message, not a refusal.
    if (matches.empty()) return "No files matched pattern " + pattern;
    return joinedLines(matches);
  };
  auto blocking = platform::async::runBlocking(std::move(searching));
  std::string text = co_await std::move(blocking);
  co_return successfulResult(std::move(text));
}

}  // namespace kivo::built_in_file_tools
