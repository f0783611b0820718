#pragma once

#include <vector>

#include "KitLLM/Records/LLMMessage.hpp"

namespace kivo::kit_llm {

struct LLMMessagePreparer {
  // The system, user, assistant and tool messages, in order and unchanged; status, error and
  // unknown messages never go to a model.
  static std::vector<LLMMessage> prepare(const std::vector<LLMMessage>& messages);
  // Whether `prepare` keeps the message.
  static bool keeps(const LLMMessage& message);
};

}  // namespace kivo::kit_llm
