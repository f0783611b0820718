/*
 * Filters a conversation down to the messages whose role a model may receive, copying the kept
 * ones into a new list and leaving the input untouched.
 */
#include "KitLLM/Wire/LLMMessagePreparer.hpp"

namespace kivo::kit_llm {

std::vector<LLMMessage> LLMMessagePreparer::prepare(const std::vector<LLMMessage>& messages) {
  std::vector<LLMMessage> prepared;
  prepared.reserve(messages.size());
  for (const LLMMessage& message : messages) {
    if (keeps(message)) prepared.push_back(message);
  }
  return prepared;
}

bool LLMMessagePreparer::keeps(const LLMMessage& message) {
  switch (message.role) {
    case MessageRole::system:
    case MessageRole::user:
    case MessageRole::assistant:
    case MessageRole::tool:
      return true;
    case MessageRole::status:
    case MessageRole::error:
    case MessageRole::unknown:
      return false;
  }
  // Reached only by a role value outside the cases above, which is dropped too.
  return false;
}

}  // namespace kivo::kit_llm
