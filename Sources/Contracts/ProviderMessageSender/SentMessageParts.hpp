#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/CollapsedContentBlock.hpp"
#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/UserAttachment.hpp"

// What goes into the user message a sender writes, shared by its commits and its draining.
namespace kivo::provider_message_sender::sent_message {

// `base` with every entry of `over` put in (an entry of `over` wins on a clash).
provider_message::MessageMetadata merged(provider_message::MessageMetadata base,
                                         const provider_message::MessageMetadata& over);

// The two attachment entries ("imageAttachments", "fileAttachments"), also for empty lists.
provider_message::MessageMetadata attachmentMetadata(const std::vector<provider_message::UserImageAttachment>& images,
                                                     const std::vector<provider_message::UserFileAttachment>& files);

// The blocks that lie within a text of `characterCount` characters (start at 0 or later, a length
// above 0, the end inside the text), in their order.
std::vector<provider_message::CollapsedContentBlock> validBlocks(
    std::vector<provider_message::CollapsedContentBlock> blocks, std::int64_t characterCount);

// The composed blocks as they stand in the trimmed text: moved onto it, then only those valid within
// its character count. None for no blocks.
std::vector<provider_message::CollapsedContentBlock> blocksForTrimmedText(
    std::vector<provider_message::CollapsedContentBlock> blocks, std::string_view untrimmedText,
    std::string_view trimmedText);

// A new user message of the conversation, made now under a fresh id; nothing else is set.
provider_message::Message userMessage(const platform::foundation::UUID& conversationID, std::string content,
                                      provider_message::MessageMetadata metadata);

}  // namespace kivo::provider_message_sender::sent_message
