#pragma once

#include <exception>
#include <string>
#include <utility>

namespace kivo::kit_agent_tool {

// A tool's refusal in an error domain of its own ("ReadFileTool", "WritePlanTool", ...) with a code
// (400 for bad arguments, 500 for a failed operation, or the domain's own); its description is
// exactly the message, which the model reads in the failed result.
class ToolDomainError : public std::exception {
 public:
  ToolDomainError(std::string domain, int code, std::string message)
      : domain_(std::move(domain)), code_(code), message_(std::move(message)) {}

  const std::string& domain() const noexcept { return domain_; }
  int code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string domain_;
  int code_;
  std::string message_;
};

}  // namespace kivo::kit_agent_tool
