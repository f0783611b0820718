#pragma once

#include <exception>
#include <string>

namespace kivo::kit_agent_tool {

// The error tools raise when a call cannot be carried out. what() is the fixed English text the
// model reads in the failed call's result:
//   toolNotFound      "Tool '<tool>' not found."
//   executionFailed   "Failed to execute '<tool>': <reason>"
//   permissionDenied  "Permission denied for '<tool>'"
class ToolExecutionError : public std::exception {
 public:
  enum class Kind { toolNotFound, executionFailed, permissionDenied };

  static ToolExecutionError toolNotFound(std::string toolName);
  static ToolExecutionError executionFailed(std::string toolName, std::string reason);
  static ToolExecutionError permissionDenied(std::string toolName);

  Kind kind() const noexcept { return kind_; }
  const std::string& toolName() const noexcept { return toolName_; }
  // The reason of executionFailed; empty for the other cases.
  const std::string& reason() const noexcept { return reason_; }

  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  ToolExecutionError(Kind kind, std::string toolName, std::string reason, std::string description);

  Kind kind_;
  std::string toolName_;
  std::string reason_;
  std::string description_;
};

// A second pair of tool errors with texts of their own:
//   toolNotFound         "Tool '<tool>' not found"   (no full stop, unlike ToolExecutionError)
//   toolExecutionFailed  "Tool '<tool>' execution failed: <the underlying error's description>"
class ToolError : public std::exception {
 public:
  enum class Kind { toolNotFound, toolExecutionFailed };

  static ToolError toolNotFound(std::string toolName);
  static ToolError toolExecutionFailed(std::string toolName, std::exception_ptr underlying);

  Kind kind() const noexcept { return kind_; }
  const std::string& toolName() const noexcept { return toolName_; }
  // The failure of toolExecutionFailed; null for toolNotFound.
  const std::exception_ptr& underlying() const noexcept { return underlying_; }

  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  ToolError(Kind kind, std::string toolName, std::exception_ptr underlying, std::string description);

  Kind kind_;
  std::string toolName_;
  std::exception_ptr underlying_;
  std::string description_;
};

// The readable description of any error: what() of a standard exception (the errors above
// included) or of a cancellation; a fixed sentence for anything else.
std::string toolErrorDescription(const std::exception_ptr& error);

}  // namespace kivo::kit_agent_tool
