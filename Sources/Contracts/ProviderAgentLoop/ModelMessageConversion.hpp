#pragma once

#include <vector>

#include "KitLLM/Records/LLMMessage.hpp"
#include "KitLLM/Records/MessageImage.hpp"
#include "ProviderMessage/ImageBase64Decoder.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::provider_agent_loop {

// The stored history turned into the messages of a model request: one model message per stored
// message, in the same order, the role mapped by name, the user's file attachments written into the
// text of user messages, tool calls and reasoning carried over, and — when `includeImages` — the
// user's images on user messages and each tool result's images on the tool message that answers
// that call (several results for one call id go to its tool messages in order). Pure: it reads only
// its arguments and the decoder, so it may run off the main actor.
std::vector<kit_llm::LLMMessage> makeLLMMessages(const std::vector<provider_message::Message>& messages,
                                                 bool includeImages,
                                                 provider_message::ImageBase64Decoder& imageDecoder);

// One message; `toolImages` are attached when it is a tool message and images are included.
kit_llm::LLMMessage makeLLMMessage(const provider_message::Message& message,
                                   std::vector<kit_llm::MessageImage> toolImages, bool includeImages,
                                   provider_message::ImageBase64Decoder& imageDecoder);

}  // namespace kivo::provider_agent_loop
