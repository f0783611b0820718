#include "KitLLM/Wire/LLMMessagePreparer.hpp"

namespace kivo::kit_llm {

std::vector<LLMMessage> LLMMessagePreparer::prepare(const std::vector<LLMMessage>& messages) {
  std::vector<LLMMessage> prepared;
  prepared.reserve(messages.size());
  for (const LLMMessage& message : messages) {
    switch (message.role) {
      case MessageRole::system:
      case MessageRole::user:
      case MessageRole::assistant:
      case MessageRole::tool:
        prepared.push_back(message);
        break;
      case MessageRole::status:
      case MessageRole::error:
      case MessageRole::unknown:
        break;
    }
  }
  return prepared;
}

}  // namespace kivo::kit_llm
