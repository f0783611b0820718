#pragma once

#include <functional>
#include <optional>
#include <string>

#include "KitAgentTool/ToolArgument.hpp"
#include "KitAgentTool/ToolCallResult.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::built_in_file_tools {

// The argument readers, workspace root and path resolution every built-in tool shares.

// The argument's value when it is a JSON string; none when it is absent or of another type (a
// number is not turned into text).
std::optional<std::string> stringArgument(const std::string& key,
                                          const kit_agent_tool::ToolArgumentDictionary& arguments);

// A Boolean as it is; an integer: true when not zero; a text trimmed of white space and line
// breaks and lower-cased: "true", "1", "yes" give true, "false", "0", "no" give false. Anything
// else, or an absent key, gives none.
std::optional<bool> boolArgument(const std::string& key, const kit_agent_tool::ToolArgumentDictionary& arguments);

// The absolute file path a tool works on:
//   - a leading "~" or "~user" becomes that home directory;
//   - an absolute path is used exactly as it is (".." is not folded);
//   - a relative path is appended to the root, and the result has "." removed and ".." folded into
//     its parent (symbolic links are not resolved).
// None for a relative path without a root, that is, when the root is absent, blank or itself not
// absolute: the server's own working directory is never where a tool works.
std::optional<std::string> resolveToolPath(const std::string& path, const std::optional<std::string>& root);

// What a tool says of a working directory it cannot work in: "The working directory '<directory>'
// does not exist" when nothing can be found there, "The working directory '<directory>' is not a
// directory" when something else is (links followed); none for a folder.
std::optional<std::string> workingDirectoryProblem(const std::string& directory);

// The text of the failure of a relative path without a root.
inline constexpr const char* noWorkspaceRootReason =
    "No project folder to resolve a relative path against; provide an absolute 'path'";

// The last component of a path, as the call summaries show it ("/a/b.txt" and "/a/b.txt/" give
// "b.txt", "/" gives "/").
std::string lastPathComponent(const std::string& path);

// The lexically standardised form of an absolute path: "." removed, ".." folded into its parent
// (never above "/"), repeated and trailing "/" dropped.
std::string standardizedPath(const std::string& absolutePath);

// Where a tool's relative paths start when the conversation names no project: called on the main
// actor, without arguments; none (or a blank text) means no root.
using WorkspaceRootProvider = std::function<std::optional<std::string>()>;

// The answer of `provider`, asked on the main actor (none when there is no provider).
platform::async::Task<std::optional<std::string>> askWorkspaceRoot(WorkspaceRootProvider provider);

// The workspace root of a call: the conversation's project path when there is one, else the
// provider's answer. The provider is asked in either case.
platform::async::Task<std::optional<std::string>> workspaceRoot(std::optional<std::string> projectPath,
                                                                WorkspaceRootProvider provider);

// A successful result of a tool's text: no images, stamped now.
kit_agent_tool::ToolCallResult successfulResult(std::string content);

}  // namespace kivo::built_in_file_tools
