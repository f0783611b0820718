#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "KivoFinder/FinderMenu.hpp"
#include "KivoFinder/FinderServices.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::platform::log {
class Logger;
}

// The extension's principal object: it builds the menu for each request of the file manager and
// carries out the ten actions on the snapshot of the menu they were chosen from. Everything runs on
// the file manager's main thread, one action at a time; the only waits are the alerts, whose answers
// come back through their completions. An action that cannot be carried out says so in an alert,
// with the reason.
namespace kivo::kivo_finder {

// The extension's log: subsystem "com.vorlane.kivo", category "finder", written only by the actions.
const platform::log::Logger& finderLogger();

// The texts of the alerts. Item names are cut by `middleTruncated`. A failure's alert gives the
// system's reason and then the advice that fits its error: write permission, a read-only file
// system, space, the length of the name, or the item (folder) that is no longer there; none for
// another error.
Alert trashConfirmation(std::span<const std::filesystem::path> items);
Alert trashFailureSummary(std::span<const ItemFailure> failures, std::size_t total);
Alert createFileFailure(const std::filesystem::path& file, const std::error_code& error);
// A program that did not start for the action titled `action` ("在终端中打开"): a missing one is
// named, with the desktop entry that was looked for too.
Alert launchFailure(std::string_view action, const LaunchRequest& request, const LaunchFailure& failure);
// A request the desktop application could not be given.
Alert requestFailure(std::string_view message, std::string_view reason);
// The items that could not be hidden (`hidden`) or unhidden, with their reasons, out of `total`.
Alert hiddenFailureSummary(std::span<const ItemFailure> failures, std::size_t total, bool hidden);

// The paths as copy paths puts them on the clipboard, one a line. A path holding a line break or
// another control character is quoted as `ls` shows such a name ('a'$'\n''b'), so that every line
// is one path and a shell reads it back as that path; others are copied as they are.
std::string copiedPaths(std::span<const std::filesystem::path> items);

class FinderSync : public logging_kit::SuperLog<FinderSync>, public std::enable_shared_from_this<FinderSync> {
 public:
  static std::string emoji() { return "🧩"; }

  // `configFile` absent: the built-in configuration; `urlScheme`: that of the desktop application.
  FinderSync(FinderServices services, std::optional<std::filesystem::path> configFile, std::string urlScheme);

  // Builds the menu from the configuration (read again when the file changed); the menu's snapshot
  // is what its actions act on.
  FinderMenu menu(const MenuRequest& request);

  // Runs the action of an item of a menu built by `menu`; `tag` is the item's, for a template item.
  void perform(RClickActionType action, const MenuSnapshot& snapshot, std::optional<std::size_t> tag = std::nullopt);

  void openInVSCode(const MenuSnapshot& snapshot);
  void openInTerminal(const MenuSnapshot& snapshot);
  void openInKivo(const MenuSnapshot& snapshot);
  void copyPath(const MenuSnapshot& snapshot);
  void deleteFile(const MenuSnapshot& snapshot);
  void hideFile(const MenuSnapshot& snapshot);
  void unhideFile(const MenuSnapshot& snapshot);
  void requestHiddenFilesVisibility(bool show);
  void createNewFileFromTemplate(std::size_t tag, const MenuSnapshot& snapshot);

  // Creates "<base>.<ext>", else "<base> 1.<ext>", "<base> 2.<ext>", … in the folder, exclusively:
  // whatever exists under a name (a file, a folder, a link even when it leads nowhere) is never
  // replaced, and one created meanwhile by someone else only moves the file to the next name.
  // A failure is logged and shows the new-file failure alert.
  void createNewFile(std::string_view name, std::string_view extensionName, std::string_view content,
                     const std::optional<std::filesystem::path>& folder);

 private:
  // False when the program did not start (and the alert says why).
  bool launch(std::string_view action, const LaunchRequest& request);
  void openRequest(const std::optional<std::string>& url, std::string_view message, std::string_view unformedLog,
                   std::string_view failedLog);
  void changeHidden(const MenuSnapshot& snapshot, bool hidden);

  FinderServices services_;
  MenuConfigurationSource configuration_;
  // The templates the menus of the current configuration offer, found once when it was read.
  std::shared_ptr<const MenuConfiguration> offeredFor_;
  TemplateList offered_;
  std::string urlScheme_;
};

}  // namespace kivo::kivo_finder
