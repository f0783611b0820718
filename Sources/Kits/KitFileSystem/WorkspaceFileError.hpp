#pragma once

#include <exception>
#include <string>

namespace kivo::kit_file_system {

// The one refusal of the file-system kit. Its description is exactly its message, the complete text
// shown to the model. Failures of the system's own file operations are not wrapped in it: they reach
// the caller as std::filesystem::filesystem_error.
class WorkspaceFileError : public std::exception {
 public:
  explicit WorkspaceFileError(std::string message) : message_(std::move(message)) {}

  const std::string& message() const noexcept { return message_; }
  const std::string& errorDescription() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

  friend bool operator==(const WorkspaceFileError& a, const WorkspaceFileError& b) { return a.message_ == b.message_; }

 private:
  std::string message_;
};

}  // namespace kivo::kit_file_system
