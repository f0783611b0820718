/*
 * Keeps plan files inside one folder. Writing, reading, listing and deleting share one shape: take
 * the service lock, remove expired files, then act on the folder or on a name that
 * resolvedPlanURL() has confined to it. Expiry and listing both rely on the walk in
 * regularFiles(). The lock is not recursive, so code already holding it must call
 * removeExpiredPlansLocked() and not the public removeExpiredPlans().
 */
#include "PluginAgentPlanStorage/PlanFileStorageService.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginAgentPlanStorage/AgentPlanStorageSettings.hpp"

namespace kivo::plugin_agent_plan_storage {

namespace fs = std::filesystem;
namespace paths = platform::paths;
using platform::foundation::Date;

namespace {

// The last three kinds ignore the payload, so their text does not repeat the refused name. The
// final return is reached only by a value outside the enumerators.
std::string describe(PlanFileStorageError::Kind kind, const std::string& payload) {
  using Kind = PlanFileStorageError::Kind;
  switch (kind) {
    case Kind::fileNotFound:
      return "Plan file not found: " + payload;
    case Kind::notAFile:
      return "Plan path is not a regular file: " + payload;
    case Kind::readFailed:
      return "Failed to read plan file: " + payload;
    case Kind::listFailed:
      return "Failed to enumerate plan storage directory: " + payload;
    case Kind::invalidFilename:
      return "Plan filename must be a non-empty relative path.";
    case Kind::filenameHasSurroundingWhitespace:
      return "Plan filename must not start or end with whitespace.";
    case Kind::pathTraversal:
      return "Plan filename must stay within the plan storage directory.";
  }
  return {};
}

// Accepts any existing entry that is not a directory. The link itself is examined, so a symbolic
// link passes whatever it points to.
bool isRegularFile(const fs::path& path) {
  std::error_code error;
  auto status = fs::symlink_status(path, error);
  return !error && fs::exists(status) && !fs::is_directory(status);
}

// True for a dangling link as well, which lets deletePlan() remove one.
bool isSymbolicLink(const fs::path& path) {
  std::error_code error;
  auto status = fs::symlink_status(path, error);
  return !error && fs::is_symlink(status);
}

bool existsFollowingLinks(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

// The members are initialised in declaration order, so describe() reads the finished kind_ and
// payload_ and not the moved-from parameter.
PlanFileStorageError::PlanFileStorageError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), description_(describe(kind_, payload_)) {}

PlanFileStorageService::PlanFileStorageService(const fs::path& plansDirectory,
                                               std::optional<std::int64_t> retentionDaysOverride,
                                               std::shared_ptr<AgentPlanStoragePluginLocalStore> settings)
    : plansDirectory_(paths::standardPath(plansDirectory)),
      retentionDaysOverride_(retentionDaysOverride
                                 ? std::optional<std::int64_t>(std::max<std::int64_t>(1, *retentionDaysOverride))
                                 : std::nullopt),
      settings_(std::move(settings)) {
  paths::createDirectories(plansDirectory_);
}

std::string PlanFileStorageService::storageDirectoryPath() const {
  return paths::resolvedPath(plansDirectory_).string();
}

// The two sources treat small values differently: an override of 0 was raised to 1 by the
// constructor, while a stored 0 means the default of 30. The shared store is looked up only here,
// so constructing a service does not create it. The result is at least 1.
std::int64_t PlanFileStorageService::retentionDays() const {
  if (retentionDaysOverride_) return *retentionDaysOverride_;
  auto store = settings_ ? settings_ : AgentPlanStoragePluginLocalStore::shared();
  auto stored = store->storedRetentionDays();
  return stored < 1 ? defaultRetentionDays : stored;
}

int PlanFileStorageService::removeExpiredPlans(Date now) {
  std::lock_guard lock(lock_);
  return removeExpiredPlansLocked(now);
}

// Needs lock_ held by the caller. With 30 days and a `now` of 31 March 12:00, the cut-off is 1
// March 12:00: a file from 11:59 that day goes, one from exactly 12:00 stays. If the calendar
// yields no date, nothing is deleted.
int PlanFileStorageService::removeExpiredPlansLocked(Date now) {
  auto cutOff = platform::foundation::Calendar::current().addingDays(now, -retentionDays());
  if (!cutOff) return 0;
  std::vector<RegularFile> files;
  try {
    files = regularFiles();
  } catch (const PlanFileStorageError&) {
    // A walk that fails part way throws away its partial list, so nothing is deleted in that case.
    return 0;
  }
  int removed = 0;
  for (const auto& file : files) {
    if (!(file.modifiedAt < *cutOff)) continue;
    std::error_code error;
    // A file that cannot be removed, or is already gone, is left out of the count and does not
    // stop the others.
    if (fs::remove(file.url, error) && !error) ++removed;
  }
  return removed;
}

std::string PlanFileStorageService::writePlan(const std::string& name, const std::string& content) {
  std::lock_guard lock(lock_);
  // Expiry runs before the name is checked, so even a call with a refused name sweeps the folder.
  removeExpiredPlansLocked(Date::now());
  auto candidate = resolvedPlanURL(name);
  // A name such as tasks/current.md may need a subfolder that does not exist yet.
  paths::createDirectories(candidate.parent_path());
  paths::writeFileAtomically(candidate, content);
  return candidate.string();
}

std::string PlanFileStorageService::readPlan(const std::string& name) {
  std::lock_guard lock(lock_);
  // A plan past its retention is deleted here first, so asking for it ends in fileNotFound even if
  // it was on disk when the call began.
  removeExpiredPlansLocked(Date::now());
  auto candidate = resolvedPlanURL(name);
  // Existence is tested first because isRegularFile() is also false for a missing entry, which
  // would then be reported as notAFile.
  if (!existsFollowingLinks(candidate)) throw PlanFileStorageError(PlanFileStorageError::Kind::fileNotFound, name);
  if (!isRegularFile(candidate)) throw PlanFileStorageError(PlanFileStorageError::Kind::notAFile, name);
  std::error_code error;
  auto text = paths::readFile(candidate, error);
  if (!text) throw PlanFileStorageError(PlanFileStorageError::Kind::readFailed, error.message());
  if (!platform::unicode::isValidUTF8(*text)) {
    throw PlanFileStorageError(PlanFileStorageError::Kind::readFailed,
                               "The file \"" + candidate.filename().string() + "\" is not valid UTF-8 text.");
  }
  return std::move(*text);
}

std::vector<PlanFileInfo> PlanFileStorageService::listPlans() {
  std::lock_guard lock(lock_);
  removeExpiredPlansLocked(Date::now());
  std::vector<PlanFileInfo> plans;
  for (auto& file : regularFiles()) {
    plans.push_back(PlanFileInfo{std::move(file.name), file.url.string(), file.size, file.modifiedAt});
  }
  // Newest first; plans with equal times keep the order of the directory walk.
  std::stable_sort(plans.begin(), plans.end(),
                   [](const PlanFileInfo& a, const PlanFileInfo& b) { return a.modifiedAt > b.modifiedAt; });
  return plans;
}

void PlanFileStorageService::deletePlan(const std::string& name) {
  std::lock_guard lock(lock_);
  removeExpiredPlansLocked(Date::now());
  auto candidate = resolvedPlanURL(name);
  bool link = isSymbolicLink(candidate);
  // A dangling link fails the existence test but is still an entry in the folder, so it counts as
  // found. The removal below deletes a link itself, not its target.
  if (!existsFollowingLinks(candidate) && !link) {
    throw PlanFileStorageError(PlanFileStorageError::Kind::fileNotFound, name);
  }
  if (!link && !isRegularFile(candidate)) throw PlanFileStorageError(PlanFileStorageError::Kind::notAFile, name);
  fs::remove(candidate);
}

// Takes no lock of its own. The iterator does not descend into linked directories, and size and
// time come from lstat(), so for a link they describe the link.
std::vector<PlanFileStorageService::RegularFile> PlanFileStorageService::regularFiles() const {
  std::error_code error;
  fs::recursive_directory_iterator walk(plansDirectory_, error);
  if (error) throw PlanFileStorageError(PlanFileStorageError::Kind::listFailed, plansDirectory_.string());
  const auto reference = paths::resolvedPath(plansDirectory_);
  // The trailing slash makes the match end at a folder boundary: with /plans/ as prefix,
  // /plans/tasks/a.md gives the name tasks/a.md.
  const auto prefix = reference.native().ends_with('/') ? reference.native() : reference.native() + '/';
  std::vector<RegularFile> files;
  for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
    if (error) break;
    const auto& url = walk->path();
    struct stat info {};
    // An entry that vanished since the walk reached it fails lstat() and is skipped.
    if (::lstat(url.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    const auto real = paths::resolvedPath(url);
    // Drops links whose target lies outside the plan folder, so they are neither listed nor
    // expired.
    if (!paths::isWithin(real, reference)) continue;
    auto name = real.native().starts_with(prefix) ? real.native().substr(prefix.size()) : url.filename().string();
    auto modified = Date::fromTimeIntervalSince1970(static_cast<double>(info.st_mtim.tv_sec) +
                                                    static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
    files.push_back(RegularFile{url, std::move(name), static_cast<std::int64_t>(info.st_size), modified});
  }
  // A failed increment turns the iterator into the end iterator, so the loop can finish without
  // reaching its break; the error has to be checked again here.
  if (error) throw PlanFileStorageError(PlanFileStorageError::Kind::listFailed, error.message());
  return files;
}

fs::path PlanFileStorageService::resolvedPlanURL(const std::string& name) const {
  auto trimmed = platform::unicode::trimWhitespaceAndNewlines(name);
  // The order of checks decides which error is reported: a blank name or "/a.md" is
  // invalidFilename, " a.md" is filenameHasSurroundingWhitespace, and only then can confinedPath()
  // turn the name down as pathTraversal.
  if (trimmed.empty() || name.starts_with("/")) {
    throw PlanFileStorageError(PlanFileStorageError::Kind::invalidFilename);
  }
  if (trimmed != name) throw PlanFileStorageError(PlanFileStorageError::Kind::filenameHasSurroundingWhitespace);
  auto candidate = paths::confinedPath(plansDirectory_, name, paths::LinkHandling::target);
  if (!candidate) throw PlanFileStorageError(PlanFileStorageError::Kind::pathTraversal);
  return std::move(*candidate);
}

}  // namespace kivo::plugin_agent_plan_storage
