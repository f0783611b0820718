/*
 * Builds the two tool error types through named factories that compose the whole description up
 * front and store it beside the parts. Because the text is a member, what() can hand out a pointer
 * without building anything, valid as long as the error lives.
 */
#include "KitAgentTool/ToolErrors.hpp"

#include <utility>

#include "Platform/Async/Cancellation.hpp"

namespace kivo::kit_agent_tool {

ToolExecutionError::ToolExecutionError(Kind kind, std::string toolName, std::string reason, std::string description)
    : kind_(kind), toolName_(std::move(toolName)), reason_(std::move(reason)), description_(std::move(description)) {}

ToolExecutionError ToolExecutionError::toolNotFound(std::string toolName) {
  // Composed before the call below, since that moves `toolName` away; the other factories keep the
  // same order.
  std::string description = "Tool '" + toolName + "' not found.";
  return ToolExecutionError(Kind::toolNotFound, std::move(toolName), {}, std::move(description));
}

ToolExecutionError ToolExecutionError::executionFailed(std::string toolName, std::string reason) {
  std::string description = "Failed to execute '" + toolName + "': " + reason;
  return ToolExecutionError(Kind::executionFailed, std::move(toolName), std::move(reason), std::move(description));
}

ToolExecutionError ToolExecutionError::permissionDenied(std::string toolName) {
  std::string description = "Permission denied for '" + toolName + "'";
  return ToolExecutionError(Kind::permissionDenied, std::move(toolName), {}, std::move(description));
}

ToolError::ToolError(Kind kind, std::string toolName, std::exception_ptr underlying, std::string description)
    : kind_(kind),
      toolName_(std::move(toolName)),
      underlying_(std::move(underlying)),
      description_(std::move(description)) {}

ToolError ToolError::toolNotFound(std::string toolName) {
  std::string description = "Tool '" + toolName + "' not found";
  return ToolError(Kind::toolNotFound, std::move(toolName), nullptr, std::move(description));
}

ToolError ToolError::toolExecutionFailed(std::string toolName, std::exception_ptr underlying) {
  // Nested errors chain their texts: an executionFailed for "grep" with reason "no match" gives
  // "Tool 'grep' execution failed: Failed to execute 'grep': no match".
  std::string description = "Tool '" + toolName + "' execution failed: " + toolErrorDescription(underlying);
  return ToolError(Kind::toolExecutionFailed, std::move(toolName), std::move(underlying), std::move(description));
}

// The fixed sentence steps in only when errorMessage finds no text; an error whose message is
// empty keeps it.
std::string toolErrorDescription(const std::exception_ptr& error) {
  return platform::async::errorMessage(error).value_or("The operation couldn't be completed.");
}

}  // namespace kivo::kit_agent_tool
