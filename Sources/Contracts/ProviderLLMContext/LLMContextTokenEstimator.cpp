/*
 * Counts tokens from byte lengths alone, with the list overload adding up messages and the message
 * overload adding up its texts plus fixed overheads.
 */
#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"

#include <algorithm>

#include "ProviderMessage/UserAttachmentMetadata.hpp"
#include "ProviderMessage/UserAttachmentSnapshotStore.hpp"

namespace kivo::provider_llm_context {

using provider_message::Message;
using provider_message::MessageRole;
using provider_message::UserAttachmentMetadata;

std::int64_t LLMContextTokenEstimator::estimateTokens(std::string_view text) {
  const auto bytes = static_cast<std::int64_t>(text.size());
  // Integer ceiling: 4 bytes give (4 + 2) / 3 = 2 and 3 bytes give 1; 0 bytes give 0, which max
  // raises to 1.
  return std::max<std::int64_t>(1, (bytes + 2) / 3);
}

std::int64_t LLMContextTokenEstimator::estimateTokens(const Message& message) {
  std::int64_t total = 12;
  // Metadata is decoded for user messages only; other roles get an empty list and count their
  // content.
  const auto attachments = message.role == MessageRole::user
                               ? UserAttachmentMetadata::decodeFileAttachments(message.metadata)
                               : std::vector<provider_message::UserFileAttachment>{};
  if (attachments.empty()) {
    total += estimateTokens(message.content);
  } else {
    const auto prompt = UserAttachmentMetadata::appendingFileAttachments(
        attachments, message.content, provider_message::UserAttachmentSnapshotStore::defaultDirectory(), false);
    total += estimateTokens(prompt);
  }
  // Reasoning that is present but empty still adds 1.
  if (message.reasoningContent) total += estimateTokens(*message.reasoningContent);
  if (message.toolCalls) {
    // A call with a 4-byte name and 10 bytes of arguments adds 2 + 4 + 12 = 18.
    for (const auto& call : *message.toolCalls)
      total += estimateTokens(call.name) + estimateTokens(call.arguments) + 12;
  }
  return total;
}

std::int64_t LLMContextTokenEstimator::estimateTokens(const std::vector<Message>& messages) {
  std::int64_t total = 0;
  for (const auto& message : messages) total += estimateTokens(message);
  return total;
}

}  // namespace kivo::provider_llm_context
