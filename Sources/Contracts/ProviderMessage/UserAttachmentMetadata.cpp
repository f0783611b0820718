/*
 * Converts user attachments to and from JSON, stores whole lists as text in a message's metadata,
 * and writes file attachments into the prompt. Encoding goes from structs through a JSON array to
 * one metadata entry; decoding takes the same way back and gives an empty list where a step fails.
 * The extract functions first look for the newest user message and then decode its metadata. The
 * prompt text inlines text files with escaping and gives binary files a notice, for which the
 * snapshot store may write a copy to disk.
 */
#include "ProviderMessage/UserAttachmentMetadata.hpp"

#include <algorithm>

#include "Platform/Json/JsonCoding.hpp"
#include "ProviderMessage/UserAttachmentSnapshotStore.hpp"

namespace kivo::provider_message {

namespace {

namespace json = platform::json;
using platform::foundation::UUID;

// A template because both JSON kinds are served. nlohmann's ordered_json keeps insertion order, so
// the order of the assignments below is the key order of its output; the plain json sorts its keys
// instead.
template <typename BasicJson>
void encodeJson(BasicJson& value, const UserImageAttachment& attachment) {
  value = BasicJson::object();
  value["id"] = attachment.id;
  value["mimeType"] = attachment.mimeType;
  value["base64Data"] = attachment.base64Data;
  json::setOptional(value, "fileName", attachment.fileName);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, UserImageAttachment& attachment) {
  // Fields are read into a local object and moved out at the end, so an exception from a missing
  // required key leaves the caller's attachment as it was.
  UserImageAttachment decoded;
  decoded.id = json::require<UUID>(value, "id");
  decoded.mimeType = json::require<std::string>(value, "mimeType");
  decoded.base64Data = json::require<std::string>(value, "base64Data");
  decoded.fileName = json::getOptional<std::string>(value, "fileName");
  attachment = std::move(decoded);
}

template <typename BasicJson>
void encodeJson(BasicJson& value, const UserFileAttachment& attachment) {
  value = BasicJson::object();
  value["id"] = attachment.id;
  value["fileName"] = attachment.fileName;
  value["mimeType"] = attachment.mimeType;
  json::setOptional(value, "base64Data", attachment.base64Data);
  json::setOptional(value, "textContent", attachment.textContent);
  json::setOptional(value, "localPath", attachment.localPath);
}

template <typename BasicJson>
void decodeJson(const BasicJson& value, UserFileAttachment& attachment) {
  // Filled completely before the final move, so a failed read cannot leave a half-replaced
  // attachment. "id", "fileName" and "mimeType" must be there; a binary file may lack all three
  // optional fields.
  UserFileAttachment decoded;
  decoded.id = json::require<UUID>(value, "id");
  decoded.fileName = json::require<std::string>(value, "fileName");
  decoded.mimeType = json::require<std::string>(value, "mimeType");
  decoded.base64Data = json::getOptional<std::string>(value, "base64Data");
  decoded.textContent = json::getOptional<std::string>(value, "textContent");
  decoded.localPath = json::getOptional<std::string>(value, "localPath");
  attachment = std::move(decoded);
}

template <class Attachment>
MessageMetadata encodeList(const std::vector<Attachment>& attachments, std::string_view key) {
  const std::optional<std::string> text = json::tryDump(json::Json(attachments));
  // An empty map adds nothing when merged, so a list that cannot be written as text leaves the
  // message without this entry instead of failing the send.
  if (!text) return {};
  return {{std::string(key), *text}};
}

template <class Attachment>
std::vector<Attachment> decodeList(const MessageMetadata& metadata, std::string_view key) {
  const auto entry = metadata.find(std::string(key));
  if (entry == metadata.end()) return {};
  const std::optional<json::Json> parsed = json::tryParse(entry->second);
  if (!parsed) return {};
  // Text that parses can still have the wrong shape: [{"id": 1}] is valid JSON but no attachment.
  // Only JsonError becomes an empty list here; other exceptions pass to the caller.
  try {
    return json::decode<std::vector<Attachment>>(*parsed);
  } catch (const json::JsonError&) {
    return {};
  }
}

const Message* lastUserMessage(const std::vector<Message>& messages) {
  // Searches from the back, so messages of other roles after the user's are skipped. The pointer
  // refers into the caller's vector and is valid only while that vector is unchanged.
  const auto found = std::find_if(messages.rbegin(), messages.rend(),
                                  [](const Message& message) { return message.role == MessageRole::user; });
  return found == messages.rend() ? nullptr : &*found;
}

// Entity references for the characters that XML text (and, with quotes, attributes) cannot hold
// as they are; "&" first, so existing references are escaped again.
std::string escaped(std::string_view text, bool escapeQuotes) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        // Quotes matter only inside an attribute value: the name a"b.txt becomes a&quot;b.txt,
        // while the same text in a body takes the fallthrough and is copied as it is.
        if (escapeQuotes) {
          result += "&quot;";
          break;
        }
        [[fallthrough]];
      default:
        result += c;
    }
  }
  return result;
}

std::string binaryNotice(const UserFileAttachment& attachment, const std::filesystem::path& snapshotDirectory,
                         bool materializeBinary) {
  std::optional<std::string> path;
  if (materializeBinary) {
    // This can write a file, so building prompt text with materializeBinary set touches the disk.
    // Text files do not get here, as their content is inlined by the caller.
    if (const auto snapshot = UserAttachmentSnapshotStore::materialize(attachment, snapshotDirectory)) {
      path = snapshot->string();
    }
  }
  // Reached both when no snapshot was asked for and when making one failed; the original path is
  // then the best location to offer.
  if (!path) path = attachment.localPath;
  if (!path) return "[Binary file attachment; content is not decoded. MIME type: " + attachment.mimeType + "]";
  return "[Binary file; content is not decoded. MIME type: " + attachment.mimeType +
         "]\nLocal file path: " + escaped(*path, false) +
         "\nUse the local run_command tool to inspect this file. For ZIP archives, list the entries first, then "
         "extract the needed files to a temporary directory and read their contents. Do not execute files from the "
         "archive.";
}

}  // namespace

KIVO_JSON_CODING(UserImageAttachment)
KIVO_JSON_CODING(UserFileAttachment)

MessageMetadata UserAttachmentMetadata::encodeImageAttachments(const std::vector<UserImageAttachment>& attachments) {
  return encodeList(attachments, imageAttachmentsKey);
}

MessageMetadata UserAttachmentMetadata::encodeFileAttachments(const std::vector<UserFileAttachment>& attachments) {
  return encodeList(attachments, fileAttachmentsKey);
}

std::vector<UserImageAttachment> UserAttachmentMetadata::decodeImageAttachments(const MessageMetadata& metadata) {
  return decodeList<UserImageAttachment>(metadata, imageAttachmentsKey);
}

std::vector<UserFileAttachment> UserAttachmentMetadata::decodeFileAttachments(const MessageMetadata& metadata) {
  return decodeList<UserFileAttachment>(metadata, fileAttachmentsKey);
}

std::vector<UserImageAttachment> UserAttachmentMetadata::extractImageAttachments(const std::vector<Message>& messages) {
  const Message* message = lastUserMessage(messages);
  return message == nullptr ? std::vector<UserImageAttachment>{} : decodeImageAttachments(message->metadata);
}

std::vector<UserFileAttachment> UserAttachmentMetadata::extractFileAttachments(const std::vector<Message>& messages) {
  const Message* message = lastUserMessage(messages);
  return message == nullptr ? std::vector<UserFileAttachment>{} : decodeFileAttachments(message->metadata);
}

std::string UserAttachmentMetadata::appendingFileAttachments(const std::vector<UserFileAttachment>& attachments,
                                                             std::string_view text,
                                                             const std::filesystem::path& snapshotDirectory,
                                                             bool materializeBinary) {
  if (attachments.empty()) return std::string(text);
  std::string blocks;
  for (const UserFileAttachment& attachment : attachments) {
    // The separator goes in front of the second and later blocks only, so the result neither
    // starts nor ends with a blank line.
    if (!blocks.empty()) blocks += "\n\n";
    blocks += "<attached_file name=\"" + escaped(attachment.fileName, true) + "\" mime_type=\"" +
              escaped(attachment.mimeType, true) + "\">\n";
    // Tests whether the text is present, not whether it has characters: a text file with no
    // content gives an empty body, not the binary notice.
    blocks += attachment.textContent ? escaped(*attachment.textContent, false)
                                     : binaryNotice(attachment, snapshotDirectory, materializeBinary);
    blocks += "\n</attached_file>";
  }
  if (text.empty()) return blocks;
  // With the text "Hi" and two files the result is "Hi", a blank line, the first block, a blank
  // line and the second block. The file names are escaped, but "Hi" is passed on unchanged.
  return std::string(text) + "\n\n" + blocks;
}

}  // namespace kivo::provider_message
