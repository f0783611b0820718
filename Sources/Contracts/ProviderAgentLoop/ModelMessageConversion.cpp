#include "ProviderAgentLoop/ModelMessageConversion.hpp"

#include <deque>
#include <string>
#include <unordered_map>

#include "ProviderMessage/UserAttachmentMetadata.hpp"
#include "ProviderMessage/UserAttachmentSnapshotStore.hpp"

namespace kivo::provider_agent_loop {

using kit_llm::LLMMessage;
using kit_llm::LLMToolCall;
using kit_llm::MessageImage;
using provider_message::ImageBase64Decoder;
using provider_message::Message;
using provider_message::MessageRole;
using provider_message::UserAttachmentMetadata;

namespace {

using ToolImageQueues = std::unordered_map<std::string, std::deque<std::vector<MessageImage>>>;

ToolImageQueues collectToolImages(const std::vector<Message>& messages, ImageBase64Decoder& decoder) {
  ToolImageQueues queues;
  for (const auto& message : messages) {
    if (message.role != MessageRole::assistant || !message.toolCalls) continue;
    for (const auto& call : *message.toolCalls) {
      if (!call.result) continue;
      std::vector<MessageImage> images;
      for (const auto& attachment : call.result->imageAttachments) {
        if (auto bytes = decoder.decode(attachment.data)) images.push_back({std::move(*bytes), attachment.mimeType});
      }
      if (!images.empty()) queues[call.id].push_back(std::move(images));
    }
  }
  return queues;
}

}  // namespace

std::vector<LLMMessage> makeLLMMessages(const std::vector<Message>& messages, bool includeImages,
                                        ImageBase64Decoder& imageDecoder) {
  ToolImageQueues queues;
  if (includeImages && !messages.empty()) queues = collectToolImages(messages, imageDecoder);

  std::vector<LLMMessage> converted;
  converted.reserve(messages.size());
  for (const auto& message : messages) {
    std::vector<MessageImage> toolImages;
    if (includeImages && message.role == MessageRole::tool && message.toolCallID) {
      const auto queue = queues.find(*message.toolCallID);
      if (queue != queues.end() && !queue->second.empty()) {
        toolImages = std::move(queue->second.front());
        queue->second.pop_front();
      }
    }
    converted.push_back(makeLLMMessage(message, std::move(toolImages), includeImages, imageDecoder));
  }
  return converted;
}

LLMMessage makeLLMMessage(const Message& message, std::vector<MessageImage> toolImages, bool includeImages,
                          ImageBase64Decoder& imageDecoder) {
  LLMMessage converted;
  converted.role =
      kit_llm::messageRoleFromString(provider_message::toString(message.role)).value_or(kit_llm::MessageRole::unknown);

  if (message.role == MessageRole::user) {
    const auto files = UserAttachmentMetadata::decodeFileAttachments(message.metadata);
    converted.content = files.empty() ? message.content
                                      : UserAttachmentMetadata::appendingFileAttachments(
                                            files, message.content,
                                            provider_message::UserAttachmentSnapshotStore::defaultDirectory(), true);
  } else {
    converted.content = message.content;
  }

  if (message.toolCalls) {
    std::vector<LLMToolCall> calls;
    calls.reserve(message.toolCalls->size());
    for (const auto& call : *message.toolCalls) calls.push_back({call.id, call.name, call.arguments});
    converted.toolCalls = std::move(calls);
  }
  converted.toolCallID = message.toolCallID;
  converted.reasoningContent = message.reasoningContent;
  converted.thinkingSignature = message.thinkingSignature;
  converted.isError = false;

  if (message.role == MessageRole::user && includeImages) {
    for (const auto& attachment : UserAttachmentMetadata::decodeImageAttachments(message.metadata)) {
      if (auto bytes = imageDecoder.decode(attachment.base64Data)) {
        converted.images.push_back({std::move(*bytes), attachment.mimeType});
      }
    }
  } else if (message.role == MessageRole::tool) {
    converted.images = std::move(toolImages);
  }
  return converted;
}

}  // namespace kivo::provider_agent_loop
