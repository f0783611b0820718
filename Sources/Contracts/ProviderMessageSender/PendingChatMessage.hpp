#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "ProviderMessage/CollapsedContentBlock.hpp"
#include "ProviderMessage/UserAttachment.hpp"

namespace kivo::provider_message_sender {

// A user message waiting in a conversation's pending queue while a turn of that conversation runs.
// `id` is new for every enqueue and finds the entry again. Equal when all seven fields are; an
// absent `attachmentMetadata` equals only another absent one (an empty map is not absent).
struct PendingChatMessage {
  platform::foundation::UUID id;
  platform::foundation::UUID conversationID;
  std::string content;
  std::vector<provider_message::UserImageAttachment> imageAttachments{};
  std::vector<provider_message::UserFileAttachment> fileAttachments{};
  std::vector<provider_message::CollapsedContentBlock> collapsedBlocks{};
  // When present, the metadata entries the user message gets for its attachments once the entry is
  // sent, in place of those derived from the two lists then.
  std::optional<std::map<std::string, std::string>> attachmentMetadata{};

  friend bool operator==(const PendingChatMessage&, const PendingChatMessage&) = default;
};

// JSON (the element form of the pending-queue file): the members "id", "conversationID",
// "content", "imageAttachments", "fileAttachments", "collapsedBlocks" in this order, always written
// ([] for empty lists), then "attachmentMetadata" (an object of strings) only when present.
// Reading requires the first six by their exact names (missing, null, a bad UUID or the wrong type
// fails, naming the member); "attachmentMetadata" missing or null reads as absent, and a non-string
// member value fails. Other members are ignored.
void to_json(nlohmann::json& value, const PendingChatMessage& message);
void to_json(nlohmann::ordered_json& value, const PendingChatMessage& message);
void from_json(const nlohmann::json& value, PendingChatMessage& message);
void from_json(const nlohmann::ordered_json& value, PendingChatMessage& message);

}  // namespace kivo::provider_message_sender
