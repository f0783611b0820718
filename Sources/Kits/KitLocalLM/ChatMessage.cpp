/*
 * Names chat roles and builds one message per role, each builder filling only the fields that its
 * role uses and leaving the rest empty. Texts and lists are taken by value and moved into the
 * message.
 */
#include "KitLocalLM/ChatMessage.hpp"

namespace kivo::kit_local_lm {

std::string_view toString(ChatRole role) {
  switch (role) {
    case ChatRole::system:
      return "system";
    case ChatRole::user:
      return "user";
    case ChatRole::assistant:
      return "assistant";
    case ChatRole::tool:
      return "tool";
  }
  // Reached only by a value outside the four enumerators, which is then treated as a user.
  return "user";
}

ChatMessage ChatMessage::system(std::string text) { return ChatMessage{ChatRole::system, std::move(text)}; }

ChatMessage ChatMessage::user(std::string text, std::vector<std::filesystem::path> images) {
  ChatMessage message{ChatRole::user, std::move(text)};
  message.images = std::move(images);
  return message;
}

ChatMessage ChatMessage::assistant(std::string text, std::vector<ToolCall> toolCalls) {
  ChatMessage message{ChatRole::assistant, std::move(text)};
  message.toolCalls = std::move(toolCalls);
  return message;
}

ChatMessage ChatMessage::tool(std::string text, std::optional<std::string> callID,
                              std::optional<std::string> toolName) {
  ChatMessage message{ChatRole::tool, std::move(text)};
  // Either value alone is enough for a marker, even an empty string; with neither, toolResult
  // stays unset.
  if (callID || toolName) message.toolResult = ToolResultMarker{std::move(callID), std::move(toolName)};
  return message;
}

}  // namespace kivo::kit_local_lm
