#pragma once

// Calling an agent tool the way the tool runtime does: the arguments of a JSON object, an execution
// context whose conversation has the given project path (none: no project), and the call's outcome.

#include <optional>
#include <string>

#include "KitAgentTool/SuperAgentTool.hpp"
#include "Platform/Json/Json.hpp"
#include "Support/AwaitTask.hpp"

namespace kivo::test {

inline kit_agent_tool::ToolArgumentDictionary toolArguments(const platform::json::Json& object) {
  kit_agent_tool::ToolArgumentDictionary result;
  for (const auto& [key, value] : object.items()) result.emplace(key, kit_agent_tool::ToolArgument(value));
  return result;
}

inline platform::async::Task<std::optional<std::string>> projectPathAnswer(std::optional<std::string> path) {
  co_return path;
}

inline kit_agent_tool::ToolExecutionContext contextWithProject(std::optional<std::string> projectPath) {
  kit_agent_tool::ToolExecutionContext result;
  result.conversationProjectPathProvider = [projectPath] { return projectPathAnswer(projectPath); };
  return result;
}

// The text of a successful call, run to its end on the test's main actor as the runtime runs it.
inline std::string runTool(platform::async::ScopedMainActor& mainActor, const kit_agent_tool::SuperAgentTool& tool,
                           const platform::json::Json& arguments, std::optional<std::string> projectPath) {
  return await(mainActor, tool.executeWithContext(contextWithProject(std::move(projectPath)), toolArguments(arguments)))
      .content;
}

// The text of the `Error` the call throws, or "no failure".
template <class Error>
std::string toolFailure(platform::async::ScopedMainActor& mainActor, const kit_agent_tool::SuperAgentTool& tool,
                        const platform::json::Json& arguments, std::optional<std::string> projectPath) {
  try {
    runTool(mainActor, tool, arguments, std::move(projectPath));
  } catch (const Error& error) {
    return error.what();
  }
  return "no failure";
}

}  // namespace kivo::test
