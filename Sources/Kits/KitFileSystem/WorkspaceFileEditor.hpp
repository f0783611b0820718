#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::kit_file_system {

class WorkspaceReadFileState;

// What an edit did. `path` is the path exactly as the caller passed it.
struct WorkspaceFileEditOutcome {
  enum class Kind {
    createdNewFile,  // the file did not exist and was created with the new text
    wroteEmptyFile,  // the file held only blanks and line breaks and was overwritten
    updated,         // occurrences were replaced
  };
  Kind kind = Kind::updated;
  std::string path;
  std::int64_t matchCount = 0;  // updated: occurrences found
  bool replaceAll = false;      // updated: the caller's flag
  std::string diff;             // updated: the positional diff summary

  static WorkspaceFileEditOutcome createdNewFile(std::string path) { return {Kind::createdNewFile, std::move(path)}; }
  static WorkspaceFileEditOutcome wroteEmptyFile(std::string path) { return {Kind::wroteEmptyFile, std::move(path)}; }
  static WorkspaceFileEditOutcome updated(std::string path, std::int64_t matchCount, bool replaceAll,
                                          std::string diff) {
    return {Kind::updated, std::move(path), matchCount, replaceAll, std::move(diff)};
  }

  friend bool operator==(const WorkspaceFileEditOutcome&, const WorkspaceFileEditOutcome&) = default;
};

// An edit worked out on a file's text: the text to write and what the edit did.
struct WorkspaceTextEdit {
  std::string text;
  WorkspaceFileEditOutcome outcome;
};

// Exact string replacement in a text file, addressed to the model: creates a file for an empty old
// string, keeps the file's encoding and line endings, matches typographic quotes typed as plain
// ones, and reports a short positional diff. Refusals are WorkspaceFileError with the fixed English
// messages; failures of the system's file operations are thrown as std::filesystem::filesystem_error.
// Every refusal comes before the one atomic write. Blocking, on the caller's thread.
//
// Only regular files are edited (a device or a FIFO is refused). A link at the path is followed to
// the file it names, which is read and written back; a link that takes that file's place meanwhile,
// or one whose target is missing, is refused rather than written through.
//
// With a conversation id and a read-state registry, a file modified after the conversation's
// recorded read is refused, and a successful edit records the file's new date for that
// conversation, so its next change is not taken for an outside one.
struct WorkspaceFileEditor {
  static constexpr std::int64_t maxEditableFileBytes = 1000000000;

  static WorkspaceFileEditOutcome edit(std::string_view path, std::string_view oldString, std::string_view newString,
                                       bool replaceAll,
                                       const std::optional<platform::foundation::UUID>& conversationID = std::nullopt,
                                       WorkspaceReadFileState* readFileState = nullptr);

  // The same edit of a text held elsewhere (an editor's buffer): `content` is the file's text, none
  // when the file does not exist. The same refusals, in the same order, and nothing is written: the
  // caller writes the returned text. `path` is what the outcome and the messages name; a missing
  // file's message looks beside it on disk for the name that was probably meant.
  static WorkspaceTextEdit editText(const std::optional<std::string>& content, std::string_view path,
                                    std::string_view oldString, std::string_view newString, bool replaceAll);

  // The line-by-line summary of a change, compared by position.
  static std::string diffSummary(std::string_view oldText, std::string_view newText);
};

}  // namespace kivo::kit_file_system
