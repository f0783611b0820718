#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ProviderMessage/UserAttachment.hpp"

namespace kivo::provider_message {

// Copies of binary attachments that the model's tools can open: "<id>-<name>" in a folder of
// the user's private temporary directory. The model is told the path and may paste it into a
// shell command, so the name part keeps only ASCII letters, digits, ".", "_" and "-" (every other
// character becomes "_"). Snapshots are never deleted by this system.
struct UserAttachmentSnapshotStore {
  static constexpr std::string_view folderName = "KivoAttachmentSnapshots";

  // "KivoAttachmentSnapshots" in the user's private temporary directory (not created here); an
  // empty path when there is no usable temporary directory.
  static std::filesystem::path defaultDirectory();

  // The snapshot's name for an attachment: "<upper-case id>-<safe last component of fileName>";
  // nothing when that component is empty, "." or "..".
  static std::optional<std::string> snapshotFileName(const UserFileAttachment& attachment);

  // Writes the decoded `base64Data` to the snapshot in `folder` and returns its location; nothing
  // when there is no or no valid base64 data, no usable name, or the folder is not an absolute
  // path to a directory of the current user that others cannot write to (created, mode 0700, when
  // missing). An existing snapshot is reused only when it is a regular file of the current user
  // with exactly these bytes; anything else there is replaced, atomically, by a file made with
  // O_EXCL | O_NOFOLLOW (readers see the whole file or none).
  static std::optional<std::filesystem::path> materialize(const UserFileAttachment& attachment,
                                                          const std::filesystem::path& folder);
};

}  // namespace kivo::provider_message
