/*
 * Builds the pieces of an outgoing user message: the merged metadata, the collapsed blocks fitted
 * to the trimmed text, and the message itself. The functions keep no state and take what they
 * change by value, so a caller can move its data in.
 */
#include "ProviderMessageSender/SentMessageParts.hpp"

#include <utility>

#include "Platform/Unicode/Graphemes.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"

namespace kivo::provider_message_sender::sent_message {

using provider_message::MessageMetadata;
using provider_message::UserAttachmentMetadata;

MessageMetadata merged(MessageMetadata base, const MessageMetadata& over) {
  for (const auto& [key, value] : over) base.insert_or_assign(key, value);
  return base;
}

MessageMetadata attachmentMetadata(const std::vector<provider_message::UserImageAttachment>& images,
                                   const std::vector<provider_message::UserFileAttachment>& files) {
  return merged(UserAttachmentMetadata::encodeImageAttachments(images),
                UserAttachmentMetadata::encodeFileAttachments(files));
}

std::vector<provider_message::CollapsedContentBlock> validBlocks(
    std::vector<provider_message::CollapsedContentBlock> blocks, std::int64_t characterCount) {
  // Compared so that nothing can overflow: with start <= characterCount the difference is exact.
  std::erase_if(blocks, [characterCount](const provider_message::CollapsedContentBlock& block) {
    // With 10 characters, a block at 8 of length 2 stays, because 2 characters remain; length 3 is
    // dropped. A block at 10 is dropped whatever its length, as nothing remains after it.
    return block.start < 0 || block.length <= 0 || block.start > characterCount ||
           block.length > characterCount - block.start;
  });
  return blocks;
}

std::vector<provider_message::CollapsedContentBlock> blocksForTrimmedText(
    std::vector<provider_message::CollapsedContentBlock> blocks, std::string_view untrimmedText,
    std::string_view trimmedText) {
  if (blocks.empty()) return blocks;
  // Rebasing has to come first: until then the block positions refer to the untrimmed text and
  // cannot be checked against the trimmed length. That length is counted in graphemes, not bytes,
  // so an accented letter stored as two bytes counts as one.
  return validBlocks(provider_message::CollapsedContentBlockMetadata::rebased(std::move(blocks), untrimmedText),
                     static_cast<std::int64_t>(platform::unicode::graphemeCount(trimmedText)));
}

// Two calls with the same content give two distinct messages, so a caller that needs the id has to
// keep the returned message.
provider_message::Message userMessage(const platform::foundation::UUID& conversationID, std::string content,
                                      MessageMetadata metadata) {
  return provider_message::Message{.id = platform::foundation::UUID::random(),
                                   .conversationID = conversationID,
                                   .role = provider_message::MessageRole::user,
                                   .content = std::move(content),
                                   .createdAt = platform::foundation::Date::now(),
                                   .metadata = std::move(metadata)};
}

}  // namespace kivo::provider_message_sender::sent_message
