#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ProviderMessage/Message.hpp"
#include "ProviderMessage/UserAttachment.hpp"

namespace kivo::provider_message {

// The attachments of a user message travel in its metadata as the text of a JSON array, under
// "imageAttachments" and "fileAttachments" (the message store's fast reader extracts both keys
// from the stored JSON, so they are spelled exactly so). Nothing here fails: entries that are
// missing or do not decode read as empty lists (one bad object spoils the whole list).
//
// Some descriptions call the codec `metadata(imageAttachments:)` / `metadata(fileAttachments:)`
// (encode…), `imageAttachments` / `fileAttachments` (decode…) and the prompt text
// `UserFileAttachmentLoader.promptText` (appendingFileAttachments).
struct UserAttachmentMetadata {
  static constexpr std::string_view imageAttachmentsKey = "imageAttachments";
  static constexpr std::string_view fileAttachmentsKey = "fileAttachments";

  // The one entry to merge into the message's metadata, also for an empty list ("[]").
  static MessageMetadata encodeImageAttachments(const std::vector<UserImageAttachment>& attachments);
  static MessageMetadata encodeFileAttachments(const std::vector<UserFileAttachment>& attachments);
  static std::vector<UserImageAttachment> decodeImageAttachments(const MessageMetadata& metadata);
  static std::vector<UserFileAttachment> decodeFileAttachments(const MessageMetadata& metadata);

  // The attachments of the last user message of the list; earlier user messages are never
  // consulted.
  static std::vector<UserImageAttachment> extractImageAttachments(const std::vector<Message>& messages);
  static std::vector<UserFileAttachment> extractFileAttachments(const std::vector<Message>& messages);

  // The text through which file attachments reach the model: the message text (never escaped),
  // a blank line and one block per attachment, blocks separated by blank lines:
  //
  //   <attached_file name="…" mime_type="…">
  //   body
  //   </attached_file>
  //
  // Name and MIME type are escaped for an XML attribute (& " < >); a text file's body is its
  // content with & < > escaped; a binary file's body is a notice with its path (the snapshot under
  // `snapshotDirectory` when `materializeBinary` and the snapshot succeeds, else `localPath`), or a
  // short notice without one. No attachments: the text unchanged; an empty text: the blocks alone.
  static std::string appendingFileAttachments(const std::vector<UserFileAttachment>& attachments, std::string_view text,
                                              const std::filesystem::path& snapshotDirectory, bool materializeBinary);
};

}  // namespace kivo::provider_message
