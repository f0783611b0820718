#pragma once

#include <stdexcept>
#include <string>

namespace kivo::plugin_message_manager {

// The store could not be opened; `what()` is the message text.
class MessageStoreError : public std::runtime_error {
 public:
  enum class Code { initializationFailed };

  static MessageStoreError initializationFailed(const std::string& message) {
    return MessageStoreError(Code::initializationFailed, message);
  }

  Code code() const noexcept { return code_; }

 private:
  MessageStoreError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
  Code code_;
};

}  // namespace kivo::plugin_message_manager
