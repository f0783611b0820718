/*
 * Keeps the temp files on disk and expires them by modification time. The public operations take
 * the mutex and call purge(), which asks for the retention, computes a cutoff date and walks the
 * folder; reading, writing and listing go on only if that purge succeeds. Names pass through
 * resolvedFileURL() before a file is opened. Problems the service recognizes leave as
 * TempFileStorageError, whose kind tells callers what went wrong.
 */
#include "PluginAgentTempStorage/TempFileStorageService.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginAgentTempStorage/TempStorageSettings.hpp"

namespace kivo::plugin_agent_temp_storage {

namespace fs = std::filesystem;
namespace paths = platform::paths;
using Clock = std::chrono::system_clock;

namespace {

// Builds the what() text. The last two kinds have fixed sentences and ignore the payload.
std::string descriptionOf(TempFileStorageError::Kind kind, const std::string& payload) {
  using Kind = TempFileStorageError::Kind;
  switch (kind) {
    case Kind::fileNotFound:
      return "Temp file not found: " + payload;
    case Kind::readFailed:
      return "Failed to read temp file: " + payload;
    case Kind::listFailed:
      return "Failed to enumerate temp storage directory: " + payload;
    case Kind::settingsUnavailable:
      return "Failed to read temp storage settings: " + payload;
    case Kind::purgeFailed:
      return "Failed to delete expired temp files: " + payload;
    case Kind::invalidFilename:
      return "Filename must be a non-empty relative path.";
    case Kind::pathTraversal:
      return "Filename must stay within the temp storage directory.";
  }
  return {};
}

bool isBlank(const std::string& name) { return platform::unicode::trimWhitespaceAndNewlines(name).empty(); }

std::optional<Clock::time_point> modificationTime(const struct stat& info) {
  using namespace std::chrono;
  return Clock::time_point(
      duration_cast<Clock::duration>(seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec)));
}

}  // namespace

// The base class is initialized first, so descriptionOf() reads the payload before it is moved
// into payload_.
TempFileStorageError::TempFileStorageError(Kind kind, std::string payload)
    : std::runtime_error(descriptionOf(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

std::string TempFileStorageError::debugDescription() const {
  // Indexed by the enum's numeric value, so the names must stay in the order of Kind; a new kind
  // needs its entry at the same position.
  static constexpr const char* names[] = {"fileNotFound", "readFailed",      "listFailed",   "settingsUnavailable",
                                          "purgeFailed",  "invalidFilename", "pathTraversal"};
  std::string text = names[static_cast<int>(kind_)];
  // Gives for example fileNotFound("a.md"), but plain pathTraversal for the two kinds without a
  // payload.
  if (kind_ != Kind::invalidFilename && kind_ != Kind::pathTraversal) text += "(\"" + payload_ + "\")";
  return text;
}

// Works in calendar days, not in blocks of 24 hours: 7 days across a change to or from summer time
// can be 167 or 169 hours.
std::optional<Clock::time_point> subtractingCalendarDays(Clock::time_point now, std::int64_t days) {
  const auto earlier =
      platform::foundation::Calendar::current().addingDays(platform::foundation::Date::fromTimePoint(now), -days);
  if (!earlier) return std::nullopt;
  return earlier->timePoint();
}

TempFileStorageService::TempFileStorageService(fs::path filesDirectory, RetentionDays retentionDays,
                                               RemoveFile removeFile)
    : filesDirectory_(std::move(filesDirectory)),
      retentionDays_(std::move(retentionDays)),
      removeFile_(removeFile ? std::move(removeFile)
                             : RemoveFile([](const fs::path& file, std::error_code& error) {
                                 return fs::remove(file, error);
                               })) {
  std::error_code ignored;
  // If the folder cannot be created, construction still succeeds; listFiles() then reports
  // listFailed when it cannot open it.
  paths::createDirectories(filesDirectory_, ignored);
}

TempFileStorageService& TempFileStorageService::shared() {
  static TempFileStorageService service(AgentTempStoragePluginRuntimeBridge::pluginDirectory() / "files",
                                        [] { return AgentTempStoragePluginLocalStore::shared().retentionDays(); });
  return service;
}

void TempFileStorageService::purgeExpiredFiles(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  purge(now);
}

// Expects the caller to hold mutex_. It does not lock, because std::mutex is not recursive and the
// public operations already own it.
void TempFileStorageService::purge(Clock::time_point now) {
  std::int64_t days = 0;
  try {
    days = retentionDays_();
  } catch (const AgentTempStorageSettingsError& error) {
    // Without a known retention nothing is deleted, and the operation that asked for the purge
    // fails too.
    throw TempFileStorageError(TempFileStorageError::Kind::settingsUnavailable, error.text());
  }
  const auto cutoff = subtractingCalendarDays(now, days);
  // A retention so long that the cutoff cannot be represented means that no file has expired.
  if (!cutoff) return;

  std::vector<std::string> failures;
  std::error_code error;
  fs::recursive_directory_iterator walk(filesDirectory_, fs::directory_options::skip_permission_denied, error);
  // A folder that cannot be opened, for instance because it does not exist yet, has nothing to
  // purge; a later write creates it.
  if (error) return;
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) {
      error.clear();
      continue;
    }
    struct stat info {};
    // lstat judges a link by its own date, and the default remover deletes the link, not its
    // target. Directories are kept even when they become empty.
    if (::lstat(walk->path().c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    const auto modified = modificationTime(info);
    // The comparison is strict. With 7 days and a purge on 10 May at 12:00, a file from 3 May
    // 11:59 is deleted and one from exactly 12:00 stays.
    if (!modified || !(*modified < *cutoff)) continue;
    std::error_code removeError;
    if (!removeFile_(walk->path(), removeError) || removeError) {
      // False without an error means the file was already gone, which is not a failure.
      if (!removeError) continue;
      // Failures are collected so that one stubborn file does not keep the others from being
      // deleted.
      failures.push_back(walk->path().filename().string() + " (" + removeError.message() + ")");
    }
  }
  if (failures.empty()) return;
  std::string payload;
  for (std::size_t index = 0; index < failures.size(); ++index) payload += (index ? ", " : "") + failures[index];
  // Also ends a write, read or list that called purge(), so none of them continues while a known
  // expired file remains.
  throw TempFileStorageError(TempFileStorageError::Kind::purgeFailed, payload);
}

fs::path TempFileStorageService::resolvedFileURL(const std::string& name) const {
  using Kind = TempFileStorageError::Kind;
  // Rejects empty, all-whitespace and absolute names; a name such as "../x" gets past this check
  // and is refused below as pathTraversal.
  if (name.empty() || isBlank(name) || name.front() == '/') throw TempFileStorageError(Kind::invalidFilename);
  auto candidate = paths::confinedPath(filesDirectory_, name, paths::LinkHandling::target);
  if (!candidate) throw TempFileStorageError(Kind::pathTraversal);
  return std::move(*candidate);
}

std::string TempFileStorageService::writeFile(const std::string& name, const std::string& content) {
  std::lock_guard lock(mutex_);
  // Comes before the name check, so even a call with an invalid name deletes expired files.
  purge(Clock::now());
  const fs::path file = resolvedFileURL(name);
  paths::createDirectories(file.parent_path());
  paths::writeFileAtomically(file, content, paths::defaultFileMode, paths::ExistingTarget::replace);
  return file.string();
}

std::string TempFileStorageService::readFile(const std::string& name) {
  std::lock_guard lock(mutex_);
  purge(Clock::now());
  const fs::path file = resolvedFileURL(name);
  std::error_code error;
  if (!fs::exists(file, error)) throw TempFileStorageError(TempFileStorageError::Kind::fileNotFound, name);
  // Checked separately so that a folder name gives a clear "is a directory" message.
  if (fs::is_directory(file, error))
    throw TempFileStorageError(TempFileStorageError::Kind::readFailed,
                               std::make_error_code(std::errc::is_a_directory).message());
  auto text = paths::readFile(file, error);
  if (!text) throw TempFileStorageError(TempFileStorageError::Kind::readFailed, error.message());
  // The text is returned whole or not at all; invalid bytes are not replaced.
  if (!platform::unicode::isValidUTF8(*text))
    throw TempFileStorageError(TempFileStorageError::Kind::readFailed, "The file is not valid UTF-8 text.");
  return std::move(*text);
}

std::vector<TempFileInfo> TempFileStorageService::listFiles() {
  std::lock_guard lock(mutex_);
  purge(Clock::now());
  std::error_code error;
  // Unlike purge(), this walk does not skip folders it may not read: it fails instead of returning
  // an incomplete list.
  fs::recursive_directory_iterator walk(filesDirectory_, error);
  if (error) throw TempFileStorageError(TempFileStorageError::Kind::listFailed, filesDirectory_.string());
  // Entries are resolved below, so the root must be resolved too, or the prefixes would not match
  // when the storage folder is reached through a link.
  const fs::path root = paths::resolvedPath(filesDirectory_);
  const std::string prefix = root.string() + "/";
  std::vector<TempFileInfo> files;
  for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    if (error) throw TempFileStorageError(TempFileStorageError::Kind::listFailed, error.message());
    const fs::path& entry = walk->path();
    struct stat own {};
    if (::lstat(entry.c_str(), &own) == 0 && S_ISDIR(own.st_mode)) continue;
    TempFileInfo info;
    std::error_code resolveError;
    const fs::path resolved = paths::standardPath(fs::weakly_canonical(entry, resolveError));
    const std::string resolvedText = resolveError ? std::string() : resolved.string();
    // With root /data/files, the entry /data/files/exports/data.json is named exports/data.json.
    // An entry that resolves outside the root, or not at all, gets its bare file name.
    info.name = resolvedText.size() > prefix.size() && resolvedText.compare(0, prefix.size(), prefix) == 0
                    ? resolvedText.substr(prefix.size())
                    : entry.filename().string();
    info.path = entry.string();
    struct stat target {};
    // Size and date come from a link's target; a dangling link falls back to the link itself.
    const bool readable = ::stat(entry.c_str(), &target) == 0 || ::lstat(entry.c_str(), &target) == 0;
    info.size = readable ? static_cast<std::int64_t>(target.st_size) : 0;
    info.modifiedAt = readable ? *modificationTime(target) : Clock::from_time_t(-62135596800);  // year 1 when unknown
    files.push_back(std::move(info));
  }
  // A failed increment turns the iterator into the end iterator, so the loop exits and the error
  // has to be caught here.
  if (error) throw TempFileStorageError(TempFileStorageError::Kind::listFailed, error.message());
  std::stable_sort(files.begin(), files.end(),
                   [](const TempFileInfo& a, const TempFileInfo& b) { return a.modifiedAt > b.modifiedAt; });
  return files;
}

}  // namespace kivo::plugin_agent_temp_storage
