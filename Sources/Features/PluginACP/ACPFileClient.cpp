/*
 * Lets the file tools read, write and edit files through the client's editor. A bridge call finds
 * the conversation's session and an absolute path on the main actor, then hands over to the file
 * client, which checks the capability and the workspace before the requester sends anything. After
 * a successful read or write the bridge stores a digest of the text under the conversation and the
 * link-resolved path. A later write or edit asks the editor for the text again and compares it
 * with that digest first. The snapshot map has its own lock, because the operations may be awaited
 * from any task.
 */
#include "PluginACP/ACPFileClient.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "BuiltInFileTools/BuiltInToolArguments.hpp"
#include "BuiltInFileTools/WorkspaceTool.hpp"
#include "KitFileSystem/WorkspaceFileError.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Foundation/Bytes.hpp"
#include "ProviderACP/ACPFileSystemRecords.hpp"
#include "ProviderACP/ACPMethod.hpp"
#include "ProviderACP/JSONValueCoding.hpp"

namespace kivo::plugin_acp {

using provider_acp::ACPSessionId;
using provider_acp::JSONValue;

namespace {

// Links followed while resolving one path before it counts as a loop (the kernel's own limit).
constexpr int maximumLinkHops = 40;

// The built-in tools' refusal of a change of a file changed since it was read, in the editor's terms.
constexpr const char* modifiedExternallyMessage =
    "File was modified externally after it was last read (the editor's content differs from what was last read "
    "or written). Re-read the file before editing to avoid overwriting external changes.";

platform::foundation::SHA256Digest digestOf(const std::string& text) {
  return platform::foundation::sha256(platform::foundation::asBytes(text));
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" gives an empty list. The
// leading slash leaves no trace: "a/b" and "/a/b" give the same list, which is why the callers
// have to deal with relative paths themselves.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    const std::size_t stop = end == std::string_view::npos ? path.size() : end;
    if (stop > start) parts.emplace_back(path.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Gives an absolute path without a trailing slash; the empty list has to be handled apart, or the
// root would come out as an empty string.
std::string joined(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string path;
  for (const auto& part : parts) path += "/" + part;
  return path;
}

}  // namespace

// --- Errors ----------------------------------------------------------------------------------------

ACPFileClientError::ACPFileClientError(Kind kind, std::string subject, std::string root, const std::string& description)
    : std::runtime_error(description), kind_(kind), subject_(std::move(subject)), root_(std::move(root)) {}

ACPFileClientError ACPFileClientError::capabilityUnavailable(std::string method) {
  // Built before `method` is moved into the error, because the text of a moved-from string cannot
  // be relied on.
  const std::string description = "Client does not support " + method;
  return ACPFileClientError(Kind::capabilityUnavailable, std::move(method), {}, description);
}

ACPFileClientError ACPFileClientError::pathNotAbsolute(std::string path) {
  const std::string description = "Path must be absolute: " + path;
  return ACPFileClientError(Kind::pathNotAbsolute, std::move(path), {}, description);
}

ACPFileClientError ACPFileClientError::pathOutsideWorkspace(std::string path, std::string root) {
  const std::string description = "Path is outside the session workspace (" + root + "): " + path;
  return ACPFileClientError(Kind::pathOutsideWorkspace, std::move(path), std::move(root), description);
}

ACPFileClientError ACPFileClientError::workspaceNotAFolder(std::string root, std::string description) {
  return ACPFileClientError(Kind::workspaceNotAFolder, {}, std::move(root), description);
}

ACPFileClientError ACPFileClientError::unknownSession(ACPSessionId sessionID) {
  const std::string description = "Unknown session: " + sessionID.rawValue;
  return ACPFileClientError(Kind::unknownSession, std::move(sessionID.rawValue), {}, description);
}

ACPFileClientError ACPFileClientError::invalidResponse() {
  return ACPFileClientError(Kind::invalidResponse, {}, {}, "Client returned an invalid response");
}

// --- Paths -----------------------------------------------------------------------------------------

std::string ACPFileClient::standardizedPath(const std::string& path) {
  std::vector<std::string> kept;
  for (auto& part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to remove, so "/w/../../etc" becomes "/etc".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  return joined(kept);
}

// Works through a queue of components. When one turns out to be a link, its target's components go
// to the front of the queue, so links inside targets are resolved too. With "/w/a" linking to
// "../x", "/w/a/f" drops "a", queues "..", "x", "f", and ends as "/x/f".
std::string ACPFileClient::resolvingSymlinks(const std::string& path) {
  std::vector<std::string> resolved;
  std::deque<std::string> pending;
  for (auto& part : components(path)) pending.push_back(std::move(part));
  int hops = 0;
  bool missing = false;  // below a component that does not exist nothing can be a link
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // For a standardized path, ".." can only come from a link's target. It applies to what has
      // been resolved so far, so it leads to the parent of the real folder, not of the link.
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
    // A file about to be created still gets a usable path this way: its existing parents are
    // resolved and the new name is appended as text.
    if (missing) continue;
    const std::string candidate = joined(resolved);
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0) {
      missing = true;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) continue;
    // The count covers the whole path, not one link; without it a link to itself would put itself
    // back into the queue forever.
    if (++hops > maximumLinkHops) {
      // A loop: nothing sensible lies behind it; keep the text as it stands.
      continue;
    }
    // readlink cuts a long target without an error, and some file systems report size 0 for a
    // link, so the buffer gets room beyond st_size: a reported 12 gives 268 bytes.
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 256, '\0');
    const auto length = ::readlink(candidate.c_str(), target.data(), target.size());
    if (length < 0) continue;
    // readlink writes no terminator and returns the length, so the unused zero bytes must be cut
    // off before the target is split.
    target.resize(static_cast<std::size_t>(length));
    // The link's own name goes, so that a relative target starts in the folder holding the link;
    // an absolute target starts again from the root.
    resolved.pop_back();
    if (target.starts_with("/")) resolved.clear();
    auto linked = components(target);
    // Pushed in reverse to keep the order: for "x/y" first "y" and then "x" go to the front,
    // leaving "x", "y" and then the rest of the path.
    for (auto part = linked.rbegin(); part != linked.rend(); ++part) pending.push_front(std::move(*part));
  }
  return joined(resolved);
}

// Comparing whole components keeps "/workspace/f" out of the root "/work", which a plain text
// prefix would let in. The root "/" has no components and so contains every absolute path.
bool ACPFileClient::isPath(const std::string& path, const std::string& root) {
  const auto target = components(path);
  const auto base = components(root);
  if (target.size() < base.size()) return false;
  for (std::size_t index = 0; index < base.size(); ++index) {
    if (target[index] != base[index]) return false;
  }
  return true;
}

// --- Client ----------------------------------------------------------------------------------------

ACPFileClient::ACPFileClient(std::shared_ptr<ACPClientRequester> requester,
                             std::shared_ptr<ACPClientCapabilitiesStore> capabilities,
                             std::shared_ptr<ACPSessionManager> sessions)
    : requester_(std::move(requester)), capabilities_(std::move(capabilities)), sessions_(std::move(sessions)) {}

std::optional<std::string> ACPFileClient::absolutePath(const std::string& path, const ACPSessionId& sessionID) const {
  const auto record = sessions_->record(sessionID);
  if (!record) return std::nullopt;
  return built_in_file_tools::resolveToolPath(path, record->cwd);
}

std::string ACPFileClient::validatedPath(const std::string& path, const ACPSessionId& sessionID) const {
  const auto record = sessions_->record(sessionID);
  if (!record) throw ACPFileClientError::unknownSession(sessionID);
  const auto absolute = built_in_file_tools::resolveToolPath(path, record->cwd);
  if (!absolute) throw ACPFileClientError::pathNotAbsolute(path);
  // From here on the standardized text is both what is checked and what is returned, so the path
  // that goes to the client is the one that passed.
  const std::string target = standardizedPath(*absolute);
  const std::string root = standardizedPath(record->cwd);
  // Comes before the containment test, so this refusal wins when both would apply.
  if (auto refusal = built_in_file_tools::workingDirectoryRefusal(target, root, false)) {
    throw ACPFileClientError::workspaceNotAFolder(root, std::move(*refusal));
  }
  // Both sides are resolved. With the target alone, a workspace "/tmp/w" where "/tmp" links to
  // "/private/tmp" would refuse its own files; without resolving, a link "/w/out" to "/etc" would
  // let "/w/out/f" pass as inside "/w".
  if (!isPath(resolvingSymlinks(target), resolvingSymlinks(root))) {
    throw ACPFileClientError::pathOutsideWorkspace(target, root);
  }
  return target;
}

platform::async::Task<std::string> ACPFileClient::readTextFile(ACPSessionId sessionID, std::string path,
                                                               std::optional<std::int64_t> line,
                                                               std::optional<std::int64_t> limit) {
  const JSONValue params = co_await platform::async::runOnMainActor([&] {
    if (!capabilities_->readTextFile) {
      throw ACPFileClientError::capabilityUnavailable(std::string(provider_acp::ACPMethod::fsReadTextFile));
    }
    return JSONValue::encoding(
        provider_acp::ACPReadTextFileParams{sessionID, validatedPath(path, sessionID), line, limit});
  });
  // The local copy keeps the requester alive for the whole wait; nothing after it touches this
  // object.
  auto requester = requester_;
  const auto result =
      co_await requester->request(std::string(provider_acp::ACPMethod::fsReadTextFile), params, sessionID);
  if (!result) throw ACPFileClientError::invalidResponse();
  // Only the decoding is inside the try: a result of the wrong shape becomes invalidResponse,
  // while the requester's time-out, cancellation and remote errors reach the caller unchanged, and
  // currentText() relies on telling them apart.
  try {
    co_return result->decoded<provider_acp::ACPReadTextFileResult>().content;
  } catch (...) {
    throw ACPFileClientError::invalidResponse();
  }
}

platform::async::Task<void> ACPFileClient::writeTextFile(ACPSessionId sessionID, std::string path,
                                                         std::string content) {
  const JSONValue params = co_await platform::async::runOnMainActor([&] {
    if (!capabilities_->writeTextFile) {
      throw ACPFileClientError::capabilityUnavailable(std::string(provider_acp::ACPMethod::fsWriteTextFile));
    }
    return JSONValue::encoding(
        provider_acp::ACPWriteTextFileParams{sessionID, validatedPath(path, sessionID), std::move(content)});
  });
  auto requester = requester_;
  // Any successful answer completes the write, with or without a result.
  (void)co_await requester->request(std::string(provider_acp::ACPMethod::fsWriteTextFile), params, sessionID);
}

// --- Bridge ----------------------------------------------------------------------------------------

ACPFileBridge::ACPFileBridge(std::shared_ptr<ACPFileClient> client, std::shared_ptr<ACPSessionManager> sessions,
                             std::shared_ptr<ACPClientCapabilitiesStore> capabilities)
    : client_(std::move(client)), sessions_(std::move(sessions)), capabilities_(std::move(capabilities)) {}

ACPFileBridge::Target ACPFileBridge::targetFor(const platform::foundation::UUID& conversationID,
                                               std::string path) const {
  const auto sessionID = sessions_->sessionID(conversationID);
  if (!sessionID) throw ACPFileClientError::unknownSession(ACPSessionId(ACPFileClientError::noSessionPlaceholder));
  // A path the session cannot place stays as given: the client refuses it.
  if (auto absolute = client_->absolutePath(path, *sessionID)) path = std::move(*absolute);
  return Target{*sessionID, std::move(path)};
}

// Resolving links gives one file one key: after a read through "/w/link" that points to
// "/w/a.txt", a write to "/w/a.txt" still finds the snapshot.
std::optional<std::string> ACPFileBridge::fileKey(const std::string& path) {
  if (!path.starts_with("/")) return std::nullopt;
  return ACPFileClient::resolvingSymlinks(ACPFileClient::standardizedPath(path));
}

std::optional<ACPFileBridge::Snapshot> ACPFileBridge::snapshot(const platform::foundation::UUID& conversationID,
                                                               const std::string& path) const {
  // The key is worked out before the lock is taken, so its file system calls do not hold up other
  // conversations.
  auto key = fileKey(path);
  if (!key) return std::nullopt;
  std::lock_guard guard(snapshotsLock_);
  const auto found = snapshots_.find(SnapshotKey{conversationID, std::move(*key)});
  if (found == snapshots_.end()) return std::nullopt;
  // Returns a copy, which the caller can keep across its awaits without holding the lock.
  return found->second;
}

void ACPFileBridge::remember(const platform::foundation::UUID& conversationID, const std::string& path,
                             Snapshot snapshot) {
  auto key = fileKey(path);
  if (!key) return;
  std::lock_guard guard(snapshotsLock_);
  // Has to replace an older entry; a plain insert would keep the first digest, and the
  // conversation's own later writes would then look like external changes.
  snapshots_.insert_or_assign(SnapshotKey{conversationID, std::move(*key)}, snapshot);
}

platform::async::Task<std::optional<std::string>> ACPFileBridge::currentText(ACPSessionId sessionID, std::string path,
                                                                             std::optional<std::int64_t> line,
                                                                             std::optional<std::int64_t> limit) {
  auto client = client_;
  try {
    co_return co_await client->readTextFile(sessionID, path, line, limit);
  } catch (const ACPClientRequester::RequestError& error) {
    // A time-out or cancellation says nothing about the file, so only an error answered by the
    // client can lead to "gone".
    if (error.kind() != ACPClientRequester::RequestError::Kind::remote) throw;
    // The editor could not read it: gone only when nothing is at the path on disk either.
    struct stat info {};
    if (!path.starts_with("/")) throw;
    const std::string file = ACPFileClient::standardizedPath(path);
    // lstat does not follow links, so a dangling link still counts as something at the path. Only
    // ENOENT proves absence; with another failure, such as a denied folder, the client's error is
    // thrown on.
    if (::lstat(file.c_str(), &info) == 0 || errno != ENOENT) throw;
  }
  co_return std::nullopt;
}

platform::async::Task<void> ACPFileBridge::ensureUnchanged(ACPSessionId sessionID, std::string path,
                                                           Snapshot snapshot) {
  // Asks for the same window as the snapshot, since the digest of another range would not match
  // even for an untouched file.
  const auto current = co_await currentText(sessionID, std::move(path), snapshot.line, snapshot.limit);
  // No text means the file is gone, which is no refusal: the write may create it again.
  if (current && digestOf(*current) != snapshot.digest) {
    throw kit_file_system::WorkspaceFileError(modifiedExternallyMessage);
  }
}

platform::async::Task<std::string> ACPFileBridge::readTextFile(platform::foundation::UUID conversationID,
                                                               std::string path, std::optional<std::int64_t> line,
                                                               std::optional<std::int64_t> limit) {
  auto placing = platform::async::runOnMainActor([&] { return targetFor(conversationID, std::move(path)); });
  const Target target = co_await std::move(placing);
  auto client = client_;
  std::string text = co_await client->readTextFile(target.sessionID, target.path, line, limit);
  // Reached only after a successful read, so a failed one leaves the earlier snapshot in place.
  // This uses the bridge after the awaits, so the bridge must outlive the call.
  remember(conversationID, target.path, Snapshot{line, limit, digestOf(text)});
  co_return text;
}

platform::async::Task<void> ACPFileBridge::writeTextFile(platform::foundation::UUID conversationID, std::string path,
                                                         std::string content) {
  auto placing = platform::async::runOnMainActor([&] { return targetFor(conversationID, std::move(path)); });
  const Target target = co_await std::move(placing);
  if (const auto seen = snapshot(conversationID, target.path)) {
    co_await ensureUnchanged(target.sessionID, target.path, *seen);
  }
  // Taken now because `content` is moved into the request below.
  const auto written = digestOf(content);
  auto client = client_;
  co_await client->writeTextFile(target.sessionID, target.path, std::move(content));
  // Stored only once the client has accepted the write, and without a window: after reading part
  // of a file and then writing it, the next check covers the whole text.
  remember(conversationID, target.path, Snapshot{std::nullopt, std::nullopt, written});
}

platform::async::Task<kit_file_system::WorkspaceFileEditOutcome> ACPFileBridge::editTextFile(
    platform::foundation::UUID conversationID, std::string path, std::string oldString, std::string newString,
    bool replaceAll) {
  // `path` is copied here, not moved, because editText() below still needs it as the caller gave
  // it.
  auto placing = platform::async::runOnMainActor([&] { return targetFor(conversationID, path); });
  const Target target = co_await std::move(placing);
  const ACPSessionId& sessionID = target.sessionID;
  const auto seen = snapshot(conversationID, target.path);
  // A window the conversation read is compared as it was read; the whole text is read for the edit.
  if (seen && !seen->whole()) co_await ensureUnchanged(sessionID, target.path, *seen);
  const auto content = co_await currentText(sessionID, target.path, std::nullopt, std::nullopt);
  if (seen && seen->whole() && content && digestOf(*content) != seen->digest) {
    throw kit_file_system::WorkspaceFileError(modifiedExternallyMessage);
  }
  // A refusal thrown here comes before the write, so the editor's text and the snapshot stay as
  // they were. Missing content is passed on as none, which lets an empty `oldString` create the
  // file.
  auto edit = kit_file_system::WorkspaceFileEditor::editText(content, path, oldString, newString, replaceAll);
  const auto written = digestOf(edit.text);
  auto client = client_;
  co_await client->writeTextFile(sessionID, target.path, std::move(edit.text));
  remember(conversationID, target.path, Snapshot{std::nullopt, std::nullopt, written});
  // The move is spelled out because co_return moves a whole local variable by itself, but not a
  // member of one.
  co_return std::move(edit.outcome);
}

}  // namespace kivo::plugin_acp
