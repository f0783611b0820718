/*
 * Translates a stored chat history into the local runtime's messages in two passes. The first
 * collects the tool name of each call by its id, the second converts the messages one by one
 * according to their role. Collecting first means that a tool result finds its name wherever the
 * call stands in the list.
 */
#include "PluginLLMProviderMLX/MLXChatMessageBuilder.hpp"

#include <optional>
#include <string>
#include <utility>

namespace kivo::plugin_llm_provider_mlx {

namespace {

using kit_llm::MessageRole;
namespace lm = kit_local_lm;

// Bad JSON and JSON of another kind, such as [1] or 5, both give an empty object, so one malformed
// call does not stop the conversion.
lm::JSONObject decodeArguments(const std::string& text) {
  auto value = lm::JSONValue::tryParse(text);
  if (!value) return {};
  if (const auto* object = value->asObject()) return *object;
  return {};
}

}  // namespace

std::vector<lm::ChatMessage> MLXChatMessageBuilder::makeMessages(
    const std::vector<kit_llm::LLMMessage>& messages,
    const std::map<std::size_t, std::vector<std::filesystem::path>>& imagesByMessageIndex) {
  std::map<std::string, std::string> toolNames;
  for (const auto& message : messages) {
    if (!message.toolCalls) continue;
    for (const auto& call : *message.toolCalls) toolNames[call.id] = call.name;
  }
  std::vector<lm::ChatMessage> built;
  // The index counts dropped messages too, matching the image keys: after a status message at 0,
  // the first user message looks up its images under 1.
  for (std::size_t index = 0; index < messages.size(); ++index) {
    const auto& message = messages[index];
    switch (message.role) {
      case MessageRole::system:
        built.push_back(lm::ChatMessage::system(message.content));
        break;
      case MessageRole::user: {
        const auto images = imagesByMessageIndex.find(index);
        built.push_back(lm::ChatMessage::user(
            message.content, images != imagesByMessageIndex.end() ? images->second : std::vector<std::filesystem::path>{}));
        break;
      }
      case MessageRole::assistant: {
        std::vector<lm::ToolCall> calls;
        if (message.toolCalls) {
          for (const auto& call : *message.toolCalls) calls.push_back({call.name, decodeArguments(call.arguments), call.id});
        }
        built.push_back(lm::ChatMessage::assistant(message.content, std::move(calls)));
        break;
      }
      case MessageRole::tool: {
        std::optional<std::string> name;
        // A result without an id, or with an unknown one, is still passed on, just without a name.
        if (message.toolCallID) {
          const auto found = toolNames.find(*message.toolCallID);
          if (found != toolNames.end()) name = found->second;
        }
        built.push_back(lm::ChatMessage::tool(message.content, message.toolCallID, std::move(name)));
        break;
      }
      case MessageRole::status:
      case MessageRole::error:
      case MessageRole::unknown:
        break;
    }
  }
  return built;
}

}  // namespace kivo::plugin_llm_provider_mlx
