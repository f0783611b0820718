#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <vector>

#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLocalLM/ChatMessage.hpp"

namespace kivo::plugin_llm_provider_mlx {

// The request's history as the runtime's chat messages. System, user, assistant and tool messages
// are kept in order (status, error and unknown ones are dropped); a user message gets the image
// files held for its index in the whole list; an assistant's tool calls carry their arguments as
// JSON values (an empty object when the text is not a JSON object); a tool message names the call
// it answers and that call's tool (the last call with the id wins).
struct MLXChatMessageBuilder {
  MLXChatMessageBuilder() = delete;

  static std::vector<kit_local_lm::ChatMessage> makeMessages(
      const std::vector<kit_llm::LLMMessage>& messages,
      const std::map<std::size_t, std::vector<std::filesystem::path>>& imagesByMessageIndex);
};

}  // namespace kivo::plugin_llm_provider_mlx
