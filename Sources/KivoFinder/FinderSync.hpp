#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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
// come back through their completions.
namespace kivo::kivo_finder {

// The extension's log: subsystem "com.vorlane.kivo", category "finder", written only by the actions.
const platform::log::Logger& finderLogger();

// One item that could not be moved to the Trash, with the error's description.
using TrashFailure = std::pair<std::filesystem::path, std::string>;

// The texts of the three alerts.
Alert trashConfirmation(std::span<const std::filesystem::path> items);
Alert trashFailureSummary(std::span<const TrashFailure> failures, std::size_t total);
Alert createFileFailure(const std::filesystem::path& file, std::string_view reason);

class FinderSync : public logging_kit::SuperLog<FinderSync>, public std::enable_shared_from_this<FinderSync> {
 public:
  static std::string emoji() { return "🧩"; }

  // `configFile` absent: the built-in configuration; `urlScheme`: that of the desktop application.
  FinderSync(FinderServices services, std::optional<std::filesystem::path> configFile, std::string urlScheme);

  // Reads the configuration afresh and builds the menu; the menu's snapshot is what its actions act on.
  FinderMenu menu(const MenuRequest& request) const;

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
  // A failure shows the new-file failure alert.
  void createNewFile(std::string_view name, std::string_view extensionName, std::string_view content,
                     const std::optional<std::filesystem::path>& folder);

 private:
  FinderServices services_;
  std::optional<std::filesystem::path> configFile_;
  std::string urlScheme_;
};

}  // namespace kivo::kivo_finder
