/*
 * Reads typed arguments from a tool call, finds the workspace root, turns a path argument into an
 * absolute path and wraps finished text as a result. The root that workspaceRoot gives is what
 * resolveToolPath joins relative paths to, with standardizedPath folding the outcome. Bad input
 * comes back as an empty optional, not an exception, so each caller chooses its own error.
 */
#include "BuiltInFileTools/BuiltInToolArguments.hpp"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "KitFileSystem/WorkspacePathResolver.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::built_in_file_tools {

using kit_agent_tool::ToolArgumentDictionary;

std::optional<std::string> stringArgument(const std::string& key, const ToolArgumentDictionary& arguments) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->second.value().is_string()) return std::nullopt;
  return found->second.value().get<std::string>();
}

// An unsigned JSON number also counts as an integer, so it is tested first and read in its own
// type. A fraction such as 1.0 is neither and gives none.
std::optional<bool> boolArgument(const std::string& key, const ToolArgumentDictionary& arguments) {
  const auto found = arguments.find(key);
  if (found == arguments.end()) return std::nullopt;
  const auto& value = found->second.value();
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (!value.is_string()) return std::nullopt;
  const std::string word =
      platform::unicode::lowercased(platform::unicode::trimWhitespaceAndNewlines(value.get_ref<const std::string&>()));
  if (word == "true" || word == "1" || word == "yes") return true;
  if (word == "false" || word == "0" || word == "no") return false;
  return std::nullopt;
}

std::string standardizedPath(const std::string& absolutePath) {
  std::vector<std::string> kept;
  std::size_t begin = 0;
  // The <= gives one last, empty part when the path ends in "/"; end + 1 then passes the size and
  // ends the loop. "/a/./b/../c/" keeps a, drops b at "..", keeps c and gives "/a/c".
  while (begin <= absolutePath.size()) {
    std::size_t end = absolutePath.find('/', begin);
    if (end == std::string::npos) end = absolutePath.size();
    const std::string part = absolutePath.substr(begin, end - begin);
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    begin = end + 1;
  }
  if (kept.empty()) return "/";
  std::string result;
  for (const auto& part : kept) result += "/" + part;
  return result;
}

std::optional<std::string> resolveToolPath(const std::string& path, const std::optional<std::string>& root) {
  // The tilde is expanded first, so that "~/x" counts as absolute and needs no root.
  const std::string expanded = kit_file_system::WorkspacePathResolver::expandingTilde(path);
  if (expanded.starts_with("/")) return expanded;
  if (!root || !root->starts_with("/")) return std::nullopt;
  return standardizedPath(*root + "/" + expanded);
}

std::optional<std::string> workingDirectoryProblem(const std::string& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) return "The working directory '" + directory + "' does not exist";
  if (S_ISDIR(status.st_mode)) return std::nullopt;
  return "The working directory '" + directory + "' is not a directory";
}

std::string lastPathComponent(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end == 1 && path[0] == '/') return "/";
  // For "/a/b.txt/" end is 8, the slash is found at 2 and five characters from 3 remain. An empty
  // path has end 0, where end - 1 would wrap round, so it skips the search and gives an empty
  // text.
  const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end - start);
}

platform::async::Task<std::optional<std::string>> askWorkspaceRoot(WorkspaceRootProvider provider) {
  // Calling an empty std::function would throw, so a missing provider is answered here without a
  // trip to the main actor.
  if (!provider) co_return std::nullopt;
  auto onMain = platform::async::runOnMainActor(std::move(provider));
  std::optional<std::string> answer = co_await std::move(onMain);
  co_return answer;
}

platform::async::Task<std::optional<std::string>> workspaceRoot(std::optional<std::string> projectPath,
                                                                WorkspaceRootProvider provider) {
  auto asking = askWorkspaceRoot(std::move(provider));
  std::optional<std::string> answer = co_await std::move(asking);
  // A project path wins even when it is empty; resolveToolPath then gives none for relative paths,
  // as such a root is not absolute.
  if (projectPath) co_return projectPath;
  co_return answer;
}

kit_agent_tool::ToolCallResult successfulResult(std::string content) {
  return kit_agent_tool::ToolCallResult{.content = std::move(content), .executedAt = platform::foundation::Date::now()};
}

}  // namespace kivo::built_in_file_tools
