#pragma once

#include <exception>
#include <string>

namespace kivo::built_in_file_tools {

// A refusal of a built-in tool that names the tool's own error domain ("ReadFileTool",
// "WriteFileTool", "EditFileTool", ...) and a code (400 for bad arguments, 500 for a failed
// operation). Its description is exactly the message, which the model reads in the failed result.
class BuiltInToolError : public std::exception {
 public:
  BuiltInToolError(std::string domain, int code, std::string message)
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

}  // namespace kivo::built_in_file_tools
