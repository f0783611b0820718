/*
 * Finds the data an application keeps in folders, preferences and the keychain, and removes it
 * once the confirmation phrase matches. scan and remove each run their work through runBlocking
 * and build the target list anew with collectTargets, so a removal acts on what exists at that
 * time and not on an earlier scan. removeNow checks path targets against their permitted roots,
 * deletes the data first and moves the application to the trash last, if nothing failed. Failures
 * of single targets are gathered in the result instead of ending the run. The helpers that touch
 * the system are passed in, and their default behavior is defined here as well.
 */
#include "ProviderUninstall/DefaultUninstallProvider.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <system_error>

#include "KitKeychain/SystemKeychainBackend.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/WriteAll.hpp"
#include "Platform/Keychain/SecStatus.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "ProviderStorage/MainBundle.hpp"
#include "ProviderStorage/StorageProviding.hpp"

namespace kivo::provider_uninstall {

namespace fs = std::filesystem;
namespace keychain = platform::keychain;
using platform::paths::standardPath;

namespace {

// The error is an errno value, handed over by the caller before another call can change it.
[[noreturn]] void throwFileError(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// "Path=" of a trash record: the absolute path with everything but unreserved characters and "/"
// percent-encoded.
std::string trashInfoPath(const fs::path& path) {
  // A space (0x20) becomes %20, and a multi-byte UTF-8 character is encoded byte by byte, E4 B8 AD
  // as %E4%B8%AD.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  // Unsigned, because a negative char is not valid for isalnum and would give a negative index
  // into hex.
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[c >> 4]);
      encoded.push_back(hex[c & 0xF]);
    }
  }
  return encoded;
}

// Local time without a zone, the form a trash record uses. The text takes 19 characters for a
// four-digit year, so it fits the buffer.
std::string localDeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm fields{};
  ::localtime_r(&now, &fields);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields));
}

// st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
// bytes.
std::int64_t allocatedSize(const struct stat& attributes) {
  return static_cast<std::int64_t>(attributes.st_blocks) * 512;
}

bool isHidden(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name.front() == '.';
}

}  // namespace

void DefaultUninstallPersistentDomainRemover::removePersistentDomain(const std::string& name) {
  const auto standard = platform::defaults::UserDefaults::standard();
  try {
    standard->removePersistentDomain(name);
  } catch (const std::exception&) {
    // What is left of the domain is removed with the target's own folder afterwards.
  }
  // Runs after a failed removal too, so the store is synchronized either way.
  standard->synchronize();
}

// On the process's keychain queue, as every other keychain call: a first call beside another one
// can deadlock in GLib's type set-up.
bool DefaultUninstallKeychainManager::hasItems(const std::string& service) {
  // Any status but success reads as no items, and collectTargets then lists no keychain target for
  // the service.
  return kit_keychain::SystemKeychainBackend::hasServiceItems(service) == keychain::errSecSuccess;
}

void DefaultUninstallKeychainManager::deleteItems(const std::string& service) {
  const keychain::OSStatus status = kit_keychain::SystemKeychainBackend::deleteServiceItems(service);
  // Items that are already gone count as deleted; other statuses become an exception that
  // removeNow records for the target.
  if (status != keychain::errSecSuccess && status != keychain::errSecItemNotFound) throw UninstallKeychainError(status);
}

UninstallKeychainError::UninstallKeychainError(std::int32_t status)
    : std::runtime_error("密钥环删除失败（" + std::to_string(status) + "）"), status_(status) {}

// Looks at the path without following a link, so a link whose destination is gone still exists and
// can be removed. A lookup error answers false instead of throwing.
bool UninstallFileManaging::itemExists(const fs::path& path) const {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// A path that no longer exists is no error here; a failed deletion throws filesystem_error.
void UninstallFileManaging::removeItem(const fs::path& path) {
  // remove_all looks at the path itself without following it: a link goes as the link.
  fs::remove_all(path);
}

// Reserves a name by creating the info record, then renames the item into the files folder under
// that name. If the move fails, the record is deleted again, so no record stays behind for an item
// that was not moved.
void UninstallFileManaging::moveToTrash(const fs::path& path) {
  const fs::path trash = platform::paths::applicationSupportDirectory().value_or(fs::path()) / "Trash";
  // Without a support directory the trash path is just "Trash", whose parent is empty.
  if (trash.parent_path().empty()) throwFileError("no trash folder for", path, ENOENT);
  platform::paths::createDirectories(trash / "files");
  platform::paths::createDirectories(trash / "info");
  const fs::path absolute = fs::absolute(path);
  const std::string record =
      "[Trash Info]\nPath=" + trashInfoPath(absolute) + "\nDeletionDate=" + localDeletionDate() + "\n";
  const std::string stem = path.filename().string();
  for (int attempt = 1; attempt < 10000; ++attempt) {
    // For an item called A.app the names tried are "A.app", "A.app 2", "A.app 3" and so on up to
    // 9999. The number follows the whole file name, extension included.
    const std::string name = attempt == 1 ? stem : stem + " " + std::to_string(attempt);
    const fs::path info = trash / "info" / (name + ".trashinfo");
    // O_EXCL makes creating the record an atomic claim on the name: of two processes trashing the
    // same name, one gets EEXIST and tries the next number.
    const int handle = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0) {
      if (errno == EEXIST) continue;
      throwFileError("cannot record the trashing of", path, errno);
    }
    const int written = platform::foundation::writeAll(handle, record);
    ::close(handle);
    // The item moves only when its record is completely written. RENAME_NOREPLACE keeps an entry
    // in the files folder that has no record from being overwritten. A rename does not cross file
    // systems, so a trash on another one ends in the exception below.
    if (written == 0 &&
        ::renameat2(AT_FDCWD, absolute.c_str(), AT_FDCWD, (trash / "files" / name).c_str(), RENAME_NOREPLACE) == 0) {
      return;
    }
    // Saved before unlink, which can change errno. writeAll returns its own error number, so errno
    // counts only when the rename failed.
    const int failure = written != 0 ? written : errno;
    ::unlink(info.c_str());
    // EEXIST means the files folder already holds that name, and the loop goes on to the next
    // number.
    if (failure != EEXIST) throwFileError("cannot move to the trash", path, failure);
  }
  throwFileError("cannot move to the trash", path, EEXIST);
}

// The three helpers must not be null; the methods call them without looking.
DefaultUninstallProvider::DefaultUninstallProvider(
    UninstallLocations locations, UninstallScope scope, UninstallBranding branding,
    std::shared_ptr<UninstallPersistentDomainRemoving> persistentDomainRemover,
    std::shared_ptr<UninstallKeychainManaging> keychainManager, std::shared_ptr<UninstallFileManaging> fileManager,
    std::optional<std::string> liveBundleIdentifier)
    : locations_(std::move(locations)),
      scope_(std::move(scope)),
      branding_(std::move(branding)),
      persistentDomainRemover_(std::move(persistentDomainRemover)),
      keychainManager_(std::move(keychainManager)),
      fileManager_(std::move(fileManager)),
      liveBundleIdentifier_(std::move(liveBundleIdentifier)) {}

std::optional<std::string> DefaultUninstallProvider::defaultLiveBundleIdentifier() {
  return provider_storage::mainBundle().identifier;
}

platform::async::Task<UninstallScan> DefaultUninstallProvider::scan() {
  // Captures the bare pointer, so the provider has to outlive the task; the same holds for remove.
  auto work = [this] { return scanNow(); };
  co_return co_await platform::async::runBlocking(std::move(work));
}

platform::async::Task<UninstallResult> DefaultUninstallProvider::remove(UninstallOptions options) {
  // A wrong phrase is refused before any work is handed over. removeNow checks again, so the rule
  // does not depend on this entry point.
  if (options.confirmation != branding_.confirmationPhrase) throw UninstallError::invalidConfirmation();
  auto work = [this, options = std::move(options)] { return removeNow(options); };
  co_return co_await platform::async::runBlocking(std::move(work));
}

bool DefaultUninstallProvider::isPresent(const UninstallCandidate& candidate) const {
  switch (candidate.presence) {
    case UninstallPresence::item:
      return fileManager_->itemExists(candidate.item);
    case UninstallPresence::preferenceDomain: {
      // Either the file or a non-empty domain in the defaults store is enough. A store that cannot
      // be read counts as holding nothing.
      if (fileManager_->itemExists(candidate.item)) return true;
      try {
        const auto domain = platform::defaults::UserDefaults::standard()->persistentDomain(candidate.name);
        return domain && !domain->empty();
      } catch (const std::exception&) {
        return false;
      }
    }
    case UninstallPresence::keychainService:
      return keychainManager_->hasItems(candidate.name);
  }
  return false;
}

// Turns the possible candidates into the sorted list of those present, the common basis of
// scanning and removing.
std::vector<UninstallCandidate> DefaultUninstallProvider::collectTargets() const {
  std::vector<UninstallCandidate> collected;
  std::vector<std::string> seen;
  for (auto& candidate : uninstallCandidates(scope_, locations_, branding_, liveBundleIdentifier_)) {
    if (!isPresent(candidate)) continue;
    // Of several present candidates with one id the first wins. Absent ones were skipped above, so
    // they cannot take the id from a later one that exists.
    if (std::find(seen.begin(), seen.end(), candidate.target.id) != seen.end()) continue;
    seen.push_back(candidate.target.id);
    // A keychain service has no path to measure and keeps the size it came with.
    if (candidate.presence != UninstallPresence::keychainService) {
      candidate.target.sizeInBytes = sizeOfItem(candidate.item);
    }
    collected.push_back(std::move(candidate));
  }
  // Sorted by the text of the kind, not by its enum value, then by location. Being stable, it
  // leaves equal entries in candidate order.
  std::stable_sort(collected.begin(), collected.end(), [](const UninstallCandidate& a, const UninstallCandidate& b) {
    const auto kindA = toString(a.target.kind);
    const auto kindB = toString(b.target.kind);
    if (kindA != kindB) return kindA < kindB;
    return a.target.location < b.target.location;
  });
  return collected;
}

UninstallScan DefaultUninstallProvider::scanNow() const {
  UninstallScan scan;
  for (UninstallCandidate& candidate : collectTargets()) scan.targets.push_back(std::move(candidate.target));
  return scan;
}

// Measures without following links. A lone file or link counts its allocated blocks, while files
// inside a folder count their length. A missing path gives 0, and an error while advancing ends
// the walk with the total so far.
std::int64_t DefaultUninstallProvider::sizeOfItem(const fs::path& path) const {
  struct stat attributes {};
  if (::lstat(path.c_str(), &attributes) != 0) return 0;
  if (!S_ISDIR(attributes.st_mode)) return allocatedSize(attributes);
  std::int64_t total = 0;
  std::error_code error;
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
  for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
    // Hidden entries below the folder are left out of the total; the folder itself is measured
    // even when its own name starts with a dot.
    if (isHidden(it->path())) {
      // Skipping the entry alone would not do: the next increment would still descend into the
      // hidden folder.
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
    const auto size = it->file_size(error);
    if (!error) total += static_cast<std::int64_t>(size);
    error.clear();
  }
  return total;
}

// Decides whether a path target may be removed, by the roots permitted for its kind. With the root
// /data, /data/x passes and /data itself does not.
bool DefaultUninstallProvider::isWhitelisted(const fs::path& path, UninstallTargetKind kind) const {
  std::vector<fs::path> roots;
  switch (kind) {
    case UninstallTargetKind::applicationData:
    case UninstallTargetKind::legacyData:
      roots = {locations_.applicationSupportDirectory};
      break;
    case UninstallTargetKind::caches:
      roots = {locations_.cachesDirectory, locations_.savedApplicationStateDirectory, locations_.webKitDirectory,
               locations_.containersDirectory, locations_.cookiesDirectory};
      break;
    case UninstallTargetKind::appGroup:
      roots = {locations_.groupContainersDirectory};
      break;
    case UninstallTargetKind::application:
      // The application must be an .app next to or below the running bundle's place: for
      // /opt/x/A.app the root is /opt/x. Without a known bundle nothing passes.
      if (path.extension() != ".app" || !locations_.applicationBundleURL) return false;
      roots = {locations_.applicationBundleURL->parent_path()};
      break;
    case UninstallTargetKind::preferences:
    case UninstallTargetKind::keychain:
      // These kinds are removed by name and have no permitted root.
      return false;
  }
  const fs::path candidate = standardPath(path);
  return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    // Strictly below: the root itself is never a target, and an unset root holds nothing.
    return !root.empty() && candidate != standardPath(root) && platform::paths::isWithin(candidate, root);
  });
}

std::string DefaultUninstallProvider::failureMessage(const std::exception& error) const {
  // Tested first because its text needs the branding.
  if (const auto* uninstall = dynamic_cast<const UninstallError*>(&error)) return uninstall->message(branding_);
  // The code's message leaves out the paths that what() would add; the failure entry carries the
  // location separately.
  if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&error)) return file->code().message();
  return error.what();
}

void DefaultUninstallProvider::removeTarget(const UninstallCandidate& candidate) const {
  switch (candidate.target.kind) {
    case UninstallTargetKind::preferences:
      persistentDomainRemover_->removePersistentDomain(candidate.name);
      // Checked after the domain removal, which may already have deleted the file.
      if (fileManager_->itemExists(candidate.item)) fileManager_->removeItem(candidate.item);
      return;
    case UninstallTargetKind::keychain:
      keychainManager_->deleteItems(candidate.name);
      return;
    // Nothing is done here: removeNow moves the application itself, after everything else.
    case UninstallTargetKind::application:
      return;
    default:
      // A target that vanished since it was collected is no error and ends up among the removed
      // ones.
      if (fileManager_->itemExists(candidate.item)) fileManager_->removeItem(candidate.item);
      return;
  }
}

// Removes in two stages, data first and the application afterwards. A wrong phrase throws, as does
// an error in collecting; a standard exception from removing one target becomes a failure entry.
UninstallResult DefaultUninstallProvider::removeNow(const UninstallOptions& options) const {
  if (options.confirmation != branding_.confirmationPhrase) throw UninstallError::invalidConfirmation();
  UninstallResult result;
  // Collected once before anything is deleted; the application stage below searches this same
  // list.
  const auto targets = collectTargets();
  const auto fail = [&](const UninstallTarget& target, const std::exception& error) {
    result.failures.push_back({target.id, target.location, failureMessage(error)});
  };
  for (const UninstallCandidate& candidate : targets) {
    const UninstallTarget& target = candidate.target;
    if (target.kind == UninstallTargetKind::application) continue;
    // Credentials the caller did not ask to remove are skipped and appear neither as removed nor
    // as failed.
    if (target.kind == UninstallTargetKind::keychain && !options.removeKeychainCredentials) continue;
    // The other two kinds must not reach isWhitelisted, which answers false for them and would
    // turn each into a failure.
    const bool isPathTarget =
        target.kind != UninstallTargetKind::preferences && target.kind != UninstallTargetKind::keychain;
    if (isPathTarget && !isWhitelisted(candidate.item, target.kind)) {
      fail(target, UninstallError::unsafeTarget(target.location));
      continue;
    }
    try {
      removeTarget(candidate);
      // Recorded after removeTarget returns, so an id is never both removed and failed in this
      // loop. The loop goes on after a failure.
      result.removedTargetIDs.push_back(target.id);
    } catch (const std::exception& error) {
      fail(target, error);
    }
  }
  // One failure, a refused path included, is enough to leave the application where it is.
  if (!options.removeApplication || !result.failures.empty()) return result;
  const auto application = std::find_if(targets.begin(), targets.end(), [](const UninstallCandidate& candidate) {
    return candidate.target.kind == UninstallTargetKind::application;
  });
  // Without an application among the targets the result is returned as it stands, with no failure
  // added.
  if (application == targets.end()) return result;
  const UninstallTarget& target = application->target;
  if (!isWhitelisted(application->item, UninstallTargetKind::application)) {
    fail(target, UninstallError::unsafeTarget(target.location));
    return result;
  }
  try {
    fileManager_->moveToTrash(application->item);
    result.removedTargetIDs.push_back(target.id);
    // Set only once the move has succeeded; when it throws, the target becomes a failure and the
    // data removed before stays removed.
    result.applicationMovedToTrash = true;
  } catch (const std::exception& error) {
    fail(target, error);
  }
  return result;
}

}  // namespace kivo::provider_uninstall
