#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "KitFileSystem/WorkspaceFileEditor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/Digest.hpp"
#include "PluginACP/ACPClientCapabilitiesStore.hpp"
#include "PluginACP/ACPClientRequester.hpp"
#include "PluginACP/ACPSessionManager.hpp"
#include "ProviderACP/ACPSessionId.hpp"

namespace kivo::plugin_acp {

// A failure of client file access; what() is its description.
class ACPFileClientError : public std::runtime_error {
 public:
  enum class Kind {
    capabilityUnavailable,
    pathNotAbsolute,
    pathOutsideWorkspace,
    workspaceNotAFolder,
    unknownSession,
    invalidResponse
  };

  // "Client does not support " + method.
  static ACPFileClientError capabilityUnavailable(std::string method);
  // "Path must be absolute: " + the path as given.
  static ACPFileClientError pathNotAbsolute(std::string path);
  // "Path is outside the session workspace (" + root + "): " + path (both standardized).
  static ACPFileClientError pathOutsideWorkspace(std::string path, std::string root);
  // The path lies in the session's working directory, which is there but no folder; `description`
  // says so in the built-in tools' words ("The working directory '<root>' is not a directory").
  static ACPFileClientError workspaceNotAFolder(std::string root, std::string description);
  // "Unknown session: " + the id.
  static ACPFileClientError unknownSession(provider_acp::ACPSessionId sessionID);
  // "Client returned an invalid response".
  static ACPFileClientError invalidResponse();

  // The id text a conversation without a session is reported with.
  static constexpr const char* noSessionPlaceholder = "<no session for conversation>";

  Kind kind() const noexcept { return kind_; }
  // The method, the path as given, the standardized path, or the session id (by kind).
  const std::string& subject() const noexcept { return subject_; }
  // The standardized root of pathOutsideWorkspace and workspaceNotAFolder.
  const std::string& root() const noexcept { return root_; }

  friend bool operator==(const ACPFileClientError& lhs, const ACPFileClientError& rhs) {
    return lhs.kind_ == rhs.kind_ && lhs.subject_ == rhs.subject_ && lhs.root_ == rhs.root_;
  }

 private:
  ACPFileClientError(Kind kind, std::string subject, std::string root, const std::string& description);

  Kind kind_;
  std::string subject_;
  std::string root_;
};

// Reads and writes text files through the client's editor ("fs/read_text_file",
// "fs/write_text_file"), confined to the working directory of the session. A request goes out only
// when the client declared the operation at its last `initialize` and the path passes the
// workspace check; otherwise nothing is sent and the call fails with the check's error.
//
// Checks run on the main actor; the operations may be awaited from any task.
class ACPFileClient {
 public:
  ACPFileClient(std::shared_ptr<ACPClientRequester> requester, std::shared_ptr<ACPClientCapabilitiesStore> capabilities,
                std::shared_ptr<ACPSessionManager> sessions);

  // The file's text as the editor has it (unsaved changes included).
  platform::async::Task<std::string> readTextFile(provider_acp::ACPSessionId sessionID, std::string path,
                                                  std::optional<std::int64_t> line, std::optional<std::int64_t> limit);
  platform::async::Task<void> writeTextFile(provider_acp::ACPSessionId sessionID, std::string path,
                                            std::string content);

  // The absolute path a tool's `path` names in the session (main actor), as the built-in tools
  // resolve it: a leading tilde expanded, a relative path started in the session's working
  // directory. None for an unknown session or a working directory that is not absolute.
  std::optional<std::string> absolutePath(const std::string& path, const provider_acp::ACPSessionId& sessionID) const;
  // The path to send for `path` in the session (main actor): absolutePath() standardized
  // lexically, which with symbolic links resolved in it and in the working directory must lie
  // inside the working directory (components compared as bytes), and below it only when the working
  // directory is a folder. Gives the standardized path, not the link-resolved one.
  std::string validatedPath(const std::string& path, const provider_acp::ACPSessionId& sessionID) const;

  // Removes empty and "." components and each ".." with the component before it, by text only
  // (".." at the root stays at the root). The path must be absolute.
  static std::string standardizedPath(const std::string& path);
  // Replaces every component that is an existing symbolic link by its target; components that do
  // not exist are kept as they are. The path must be absolute and standardized.
  static std::string resolvingSymlinks(const std::string& path);
  // True when the first components of `path` are exactly those of `root` (the root itself counts).
  static bool isPath(const std::string& path, const std::string& root);

 private:
  std::shared_ptr<ACPClientRequester> requester_;
  std::shared_ptr<ACPClientCapabilitiesStore> capabilities_;
  std::shared_ptr<ACPSessionManager> sessions_;
};

// The file tools' entry: maps the calling conversation to its ACP session, and keeps a write from
// silently replacing a change made since the conversation last saw the file. The editor is the
// source of truth: for each conversation and file the bridge remembers a digest of the text the
// conversation last read (with the line window it read) or wrote; before a write or an edit of such
// a file it reads the file through the editor again (the same window) and refuses with the
// "modified externally" error when that text differs. A file the conversation never read or wrote
// is written without that check (as the built-in tools write it); so is one it read that has since
// gone (the editor answers the read with an error and nothing is on disk at the path).
class ACPFileBridge {
 public:
  ACPFileBridge(std::shared_ptr<ACPFileClient> client, std::shared_ptr<ACPSessionManager> sessions,
                std::shared_ptr<ACPClientCapabilitiesStore> capabilities);

  platform::async::Task<std::string> readTextFile(platform::foundation::UUID conversationID, std::string path,
                                                  std::optional<std::int64_t> line, std::optional<std::int64_t> limit);
  platform::async::Task<void> writeTextFile(platform::foundation::UUID conversationID, std::string path,
                                            std::string content);
  // edit_file's replacement applied to the editor's text of the file (its unsaved changes
  // included) and written back through the editor; the refusals are those of the built-in edit
  // (kit_file_system::WorkspaceFileError). A file that is missing (the editor cannot read it and
  // nothing is on disk) is created for an empty `oldString`.
  platform::async::Task<kit_file_system::WorkspaceFileEditOutcome> editTextFile(
      platform::foundation::UUID conversationID, std::string path, std::string oldString, std::string newString,
      bool replaceAll);

 private:
  // What a conversation last saw of a file: the window it read (none for the whole file) and the
  // digest of that text.
  struct Snapshot {
    std::optional<std::int64_t> line;
    std::optional<std::int64_t> limit;
    platform::foundation::SHA256Digest digest;

    bool whole() const noexcept { return !line && !limit; }
  };
  using SnapshotKey = std::pair<platform::foundation::UUID, std::string>;

  // The session of the conversation and the absolute path `path` names in it (main actor).
  struct Target {
    provider_acp::ACPSessionId sessionID;
    std::string path;
  };
  Target targetFor(const platform::foundation::UUID& conversationID, std::string path) const;
  // The file an absolute path names, as the snapshots are keyed: standardized, links resolved; none
  // for a path that is not absolute.
  static std::optional<std::string> fileKey(const std::string& path);
  std::optional<Snapshot> snapshot(const platform::foundation::UUID& conversationID, const std::string& path) const;
  void remember(const platform::foundation::UUID& conversationID, const std::string& path, Snapshot snapshot);
  // The editor's text of the file, none when the editor answers with an error and nothing is at
  // the path on disk (the file is gone); every other failure passes through.
  platform::async::Task<std::optional<std::string>> currentText(provider_acp::ACPSessionId sessionID,
                                                                std::string path, std::optional<std::int64_t> line,
                                                                std::optional<std::int64_t> limit);
  // Refuses when the editor's text of the snapshot's window differs from the snapshot.
  platform::async::Task<void> ensureUnchanged(provider_acp::ACPSessionId sessionID, std::string path,
                                              Snapshot snapshot);

  std::shared_ptr<ACPFileClient> client_;
  std::shared_ptr<ACPSessionManager> sessions_;
  std::shared_ptr<ACPClientCapabilitiesStore> capabilities_;
  mutable std::mutex snapshotsLock_;
  std::map<SnapshotKey, Snapshot> snapshots_;
};

}  // namespace kivo::plugin_acp
