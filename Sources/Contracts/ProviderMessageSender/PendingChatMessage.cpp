/*
 * Writes a queued message as a JSON object and reads it back, with one pair of templates whose
 * bodies work for both the key-sorted and the insertion-ordered JSON type. Encoding fills the
 * object field by field. Decoding passes the lists and the metadata through helpers that check the
 * JSON type first, so a malformed entry ends in a JsonError that names the member.
 */
#include "ProviderMessageSender/PendingChatMessage.hpp"

#include "Platform/Json/JsonCoding.hpp"

namespace kivo::provider_message_sender {

namespace {

namespace json = platform::json;
using platform::foundation::UUID;
using Metadata = std::map<std::string, std::string>;

template <typename BasicJson>
void encodeJson(BasicJson& value, const PendingChatMessage& message) {
  // With the ordered JSON type the order of these assignments is the order of the members in the
  // output, so moving a line changes the written form.
  value = BasicJson::object();
  value["id"] = message.id;
  value["conversationID"] = message.conversationID;
  value["content"] = message.content;
  // Starting from an explicit array makes an empty list come out as []. Without it the member
  // would be missing, and requireList would reject the entry on reading.
  value["imageAttachments"] = BasicJson::array();
  for (const auto& attachment : message.imageAttachments) value["imageAttachments"].push_back(BasicJson(attachment));
  value["fileAttachments"] = BasicJson::array();
  for (const auto& attachment : message.fileAttachments) value["fileAttachments"].push_back(BasicJson(attachment));
  value["collapsedBlocks"] = BasicJson::array();
  for (const auto& block : message.collapsedBlocks) value["collapsedBlocks"].push_back(BasicJson(block));
  // A present but empty map is written as {} and reads back as an empty map, which keeps it
  // distinct from an absent one.
  if (message.attachmentMetadata) {
    auto& metadata = value["attachmentMetadata"] = BasicJson::object();
    for (const auto& [key, text] : *message.attachmentMetadata) metadata[key] = text;
  }
}

template <class Element, typename BasicJson>
std::vector<Element> requireList(const BasicJson& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end())
    throw json::JsonError(json::JsonError::Kind::missingKey, "required key is missing", std::string(key));
  // A null member ends here too, since null is not an array.
  if (!found->is_array()) {
    throw json::JsonError(json::JsonError::Kind::typeMismatch,
                          "expected an array, found " + std::string(found->type_name()), std::string(key));
  }
  return json::require<std::vector<Element>>(object, key);
}

template <typename BasicJson>
std::optional<Metadata> optionalMetadata(const BasicJson& object) {
  constexpr std::string_view key = "attachmentMetadata";
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_object()) {
    throw json::JsonError(json::JsonError::Kind::typeMismatch,
                          "expected an object, found " + std::string(found->type_name()), std::string(key));
  }
  Metadata metadata;
  for (auto member = found->begin(); member != found->end(); ++member) {
    // For {"attachmentMetadata": {"a": 1}} the error names "attachmentMetadata.a" and reports that
    // a number was found.
    if (!member->is_string()) {
      throw json::JsonError(json::JsonError::Kind::typeMismatch,
                            "expected a string, found " + std::string(member->type_name()),
                            std::string(key) + "." + member.key());
    }
    metadata.emplace(member.key(), member->template get<std::string>());
  }
  return metadata;
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, PendingChatMessage& message) {
  if (!value.is_object()) {
    throw json::JsonError(json::JsonError::Kind::typeMismatch,
                          "expected an object, found " + std::string(value.type_name()));
  }
  // Everything is decoded into a local first, so when a member throws, the caller's message keeps
  // its old value instead of being half overwritten.
  PendingChatMessage decoded;
  decoded.id = json::require<UUID>(value, "id");
  decoded.conversationID = json::require<UUID>(value, "conversationID");
  decoded.content = json::require<std::string>(value, "content");
  decoded.imageAttachments = requireList<provider_message::UserImageAttachment>(value, "imageAttachments");
  decoded.fileAttachments = requireList<provider_message::UserFileAttachment>(value, "fileAttachments");
  decoded.collapsedBlocks = requireList<provider_message::CollapsedContentBlock>(value, "collapsedBlocks");
  decoded.attachmentMetadata = optionalMetadata(value);
  message = std::move(decoded);
}

}  // namespace

KIVO_JSON_CODING(PendingChatMessage)

}  // namespace kivo::provider_message_sender
