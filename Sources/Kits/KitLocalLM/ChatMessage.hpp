#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KitLocalLM/JSONValue.hpp"

namespace kivo::kit_local_lm {

enum class ChatRole { system, user, assistant, tool };

// "system", "user", "assistant", "tool": the role as a chat template sees it.
std::string_view toString(ChatRole role);

// A call of one of the tools offered to the model: by the assistant in the history, or parsed from
// the model's output while it generates.
struct ToolCall {
  std::string name;
  JSONObject arguments;
  std::optional<std::string> id;

  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// Which call a tool message answers.
struct ToolResultMarker {
  std::optional<std::string> callID;
  std::optional<std::string> toolName;

  friend bool operator==(const ToolResultMarker&, const ToolResultMarker&) = default;
};

// One message of a chat as the runtime takes it. Images, videos and audio are files; a model
// without the matching encoder refuses a message that has any (RuntimeFailure). `toolCalls` is read
// for assistant messages (empty: no tool part), `toolResult` for tool messages (none: no tool part).
struct ChatMessage {
  ChatRole role = ChatRole::user;
  std::string text;
  std::vector<std::filesystem::path> images;
  std::vector<std::filesystem::path> videos;
  std::vector<std::filesystem::path> audio;
  std::vector<ToolCall> toolCalls;
  std::optional<ToolResultMarker> toolResult;

  static ChatMessage system(std::string text);
  static ChatMessage user(std::string text, std::vector<std::filesystem::path> images = {});
  static ChatMessage assistant(std::string text, std::vector<ToolCall> toolCalls = {});
  static ChatMessage tool(std::string text, std::optional<std::string> callID = std::nullopt,
                          std::optional<std::string> toolName = std::nullopt);

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

}  // namespace kivo::kit_local_lm
