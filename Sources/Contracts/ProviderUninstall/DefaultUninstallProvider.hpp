#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ProviderUninstall/UninstallLocations.hpp"
#include "ProviderUninstall/UninstallProviding.hpp"
#include "ProviderUninstall/UninstallTargetRules.hpp"

namespace kivo::provider_uninstall {

// Removes preference domains; may fail.
class UninstallPersistentDomainRemoving {
 public:
  virtual ~UninstallPersistentDomainRemoving() = default;
  virtual void removePersistentDomain(const std::string& name) = 0;
};

// Removes the domain through the standard user defaults (its folder with the file) and
// synchronises them; never fails.
class DefaultUninstallPersistentDomainRemover final : public UninstallPersistentDomainRemoving {
 public:
  void removePersistentDomain(const std::string& name) override;
};

// The keychain items of a service, whatever their account.
class UninstallKeychainManaging {
 public:
  virtual ~UninstallKeychainManaging() = default;
  virtual bool hasItems(const std::string& service) = 0;
  // Throws when items remain; a service without items is success.
  virtual void deleteItems(const std::string& service) = 0;
};

// Over the Secret Service. A failed deletion throws UninstallKeychainError, "Keychain 删除失败（<status>）".
class DefaultUninstallKeychainManager final : public UninstallKeychainManaging {
 public:
  bool hasItems(const std::string& service) override;
  void deleteItems(const std::string& service) override;
};

class UninstallKeychainError : public std::runtime_error {
 public:
  explicit UninstallKeychainError(std::int32_t status);
  std::int32_t status() const noexcept { return status_; }

 private:
  std::int32_t status_;
};

// The file-system operations of an uninstall. A symbolic link counts as an item of its own and is
// removed as the link, never through it.
class UninstallFileManaging {
 public:
  virtual ~UninstallFileManaging() = default;
  virtual bool itemExists(const std::filesystem::path& path) const;
  // Removes the file, or the folder with everything in it; throws std::filesystem::filesystem_error.
  virtual void removeItem(const std::filesystem::path& path);
  // Moves the item into the user's trash ($XDG_DATA_HOME/Trash, with its ".trashinfo" record);
  // throws std::filesystem::filesystem_error.
  virtual void moveToTrash(const std::filesystem::path& path);
};

// The uninstall service of one branding. It keeps no state: every scan and removal starts from the
// file system, the user defaults and the keychain as they are, on the worker pool.
//
// Every path it deletes must lie strictly below a folder that belongs to the target's kind, after
// "." and ".." are resolved; the roots themselves are never removed.
class DefaultUninstallProvider final : public UninstallProviding {
 public:
  // `liveBundleIdentifier` names the running application's data folder under Application Support
  // (by default the program's bundle identifier), which is its data, not legacy data.
  DefaultUninstallProvider(UninstallLocations locations, UninstallScope scope, UninstallBranding branding,
                           std::shared_ptr<UninstallPersistentDomainRemoving> persistentDomainRemover,
                           std::shared_ptr<UninstallKeychainManaging> keychainManager,
                           std::shared_ptr<UninstallFileManaging> fileManager,
                           std::optional<std::string> liveBundleIdentifier = defaultLiveBundleIdentifier());

  static std::optional<std::string> defaultLiveBundleIdentifier();

  platform::async::Task<UninstallScan> scan() override;
  platform::async::Task<UninstallResult> remove(UninstallOptions options) override;

  // Blocking forms of the two operations.
  UninstallScan scanNow() const;
  UninstallResult removeNow(const UninstallOptions& options) const;

  // Whether the path lies strictly below one of the kind's folders.
  bool isWhitelisted(const std::filesystem::path& path, UninstallTargetKind kind) const;
  // Allocated bytes of a file; the logical sizes of the visible files below a folder.
  std::int64_t sizeOfItem(const std::filesystem::path& path) const;
  std::string failureMessage(const std::exception& error) const;

 private:
  // The candidates present now, one per target id, each with its size, by kind text, then location.
  std::vector<UninstallCandidate> collectTargets() const;
  bool isPresent(const UninstallCandidate& candidate) const;
  void removeTarget(const UninstallCandidate& candidate) const;

  const UninstallLocations locations_;
  const UninstallScope scope_;
  const UninstallBranding branding_;
  const std::shared_ptr<UninstallPersistentDomainRemoving> persistentDomainRemover_;
  const std::shared_ptr<UninstallKeychainManaging> keychainManager_;
  const std::shared_ptr<UninstallFileManaging> fileManager_;
  const std::optional<std::string> liveBundleIdentifier_;
};

}  // namespace kivo::provider_uninstall
