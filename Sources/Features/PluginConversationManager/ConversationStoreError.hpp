#pragma once

#include <stdexcept>
#include <string>

namespace kivo::plugin_conversation_manager {

// The conversation store could not be opened. One case, `initializationFailed`, whose message is
// also the error's description.
class ConversationStoreError : public std::runtime_error {
 public:
  enum class Kind { initializationFailed };

  static ConversationStoreError initializationFailed(const std::string& message) {
    return ConversationStoreError(Kind::initializationFailed, message);
  }

  Kind kind() const noexcept { return kind_; }
  const char* message() const noexcept { return what(); }

 private:
  ConversationStoreError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind_;
};

}  // namespace kivo::plugin_conversation_manager
