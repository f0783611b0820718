/*
 * Ties the process-wide log coordinator to the kernel's boot and shutdown. Boot settles the
 * directory before it starts the coordinator, because the coordinator looks its directory up at
 * each call and would otherwise use its fallback. Moving older files is best effort: a failure
 * ends the move without an error, and boot goes on.
 */
#include "PluginFileLog/FileLogPlugin.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/PathContainment.hpp"
#include "PluginFileLog/FileLogCoordinator.hpp"
#include "PluginFileLog/LogFileDirectory.hpp"
#include "ProviderDiagnostics/DiagnosticsProviding.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "ProviderUninstall/UninstallNotification.hpp"

namespace kivo::plugin_file_log {

namespace fs = std::filesystem;

namespace {

// Renames without replacing anything already there.
bool moveExclusively(const fs::path& from, const fs::path& to, std::error_code& error) {
  // The kernel checks for the target and renames in one step, so a file that appears at the target
  // in the meantime is not overwritten; a taken name fails with EEXIST.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  error.assign(errno, std::generic_category());
  return false;
}

}  // namespace

kernel_core::PluginMetadata FileLogPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "File Log", "", "1.0.0", kernel_core::PluginCategory::system,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::required, {});
}

void FileLogPlugin::moveLegacyLogFiles(const fs::path& legacyFolder, const fs::path& directory) {
  std::error_code error;
  // If both paths named one folder, each file would collide with itself and be given a "-legacy-"
  // name.
  if (platform::paths::standardPath(legacyFolder) == platform::paths::standardPath(directory)) {
    return;
  }
  // The status is that of the entry itself, so a symbolic link in place of the folder is left
  // alone. A missing folder also ends here, before the target directory is created.
  if (!fs::is_directory(fs::symlink_status(legacyFolder, error))) return;
  platform::paths::createDirectories(directory, error);
  if (error) return;

  // The paths are collected before the first rename, since changing a directory while iterating
  // over it leaves open which entries are seen.
  std::vector<fs::path> files;
  for (fs::directory_iterator it(legacyFolder, error), end; !error && it != end; it.increment(error)) {
    if (hasLogExtension(it->path()) && !fs::is_directory(it->symlink_status(error))) files.push_back(it->path());
  }
  if (error) return;
  for (const fs::path& file : files) {
    const fs::path target = directory / file.filename();
    if (moveExclusively(file, target, error)) continue;
    // Only a taken name is worked around. Another error, such as a target on a different file
    // system, leaves this file and the remaining ones where they are.
    if (error != std::errc::file_exists) return;
    const std::string extension = file.extension().string();
    const std::string renamed =
        file.stem().string() + "-legacy-" + platform::foundation::UUID::random().uuidString() + extension;
    error.clear();
    if (!moveExclusively(file, directory / renamed, error)) return;
  }
  // Files without the log extension were not moved, and they keep the folder in place.
  if (fs::is_empty(legacyFolder, error) && !error) fs::remove(legacyFolder, error);
}

void FileLogPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  // Without a storage provider nothing is moved and no directory is set; the coordinator still
  // starts.
  if (auto storage = kernel.resolveProvider<provider_storage::StorageProviding>()) {
    const fs::path directory = storage->directory(pluginID);
    moveLegacyLogFiles(directory.parent_path() / legacyDirectoryName, directory);
    FileLogCoordinator::setStorageDirectory(directory);
  }
  FileLogCoordinator::shared()->start();
  uninstallObserver_ = platform::notifications::NotificationCenter::defaultCenter().addObserver(
      std::string(provider_uninstall::willUninstallNotification()),
      [](const platform::notifications::Notification&) { FileLogCoordinator::shared()->stop(); });
  // Removes a diagnostics provider registered earlier, so that the coordinator takes its place.
  kernel.unregisterProvider<provider_diagnostics::DiagnosticsProviding>();
  kernel.registerProvider<provider_diagnostics::DiagnosticsProviding>(FileLogCoordinator::shared());
}

void FileLogPlugin::onShutdown(kernel_core::KernelCoreContainer&) {
  // Cancelled first, so that a later uninstall notice no longer reaches the coordinator. If an
  // uninstall has already stopped it, the stop below returns at once.
  uninstallObserver_.cancel();
  FileLogCoordinator::shared()->stop();
}

}  // namespace kivo::plugin_file_log
