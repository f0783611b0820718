#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// What the extension's actions need of the desktop, behind small interfaces: the file manager's
// module puts GIO and the file manager's own toolkit behind them, tests put recorders.
namespace kivo::kivo_finder {

// One program start. The launcher tries the desktop entry `desktopID` first (handing it `files`),
// else the program `program` found on PATH, started with `arguments` as its argument vector (never
// through a shell) in `workingDirectory`.
struct LaunchRequest {
  std::string desktopID;
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::filesystem::path> files;
  std::filesystem::path workingDirectory;

  bool operator==(const LaunchRequest&) const = default;
};

// Why a program did not start: neither the desktop entry nor the program was found, or starting it
// failed for `reason` (the error's description).
struct LaunchFailure {
  bool notFound = false;
  std::string reason;

  bool operator==(const LaunchFailure&) const = default;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Absent when the program was started.
  virtual std::optional<LaunchFailure> launch(const LaunchRequest& request) = 0;
};

// Why something could not be done to a file: the system's description, and the error it stands for
// where the system gave one the alerts' advice tells apart (no permission, a read-only file system,
// no space, a name too long, nothing there); empty otherwise.
struct FileError {
  std::string description;
  std::error_code code;

  bool operator==(const FileError&) const = default;
};

// One item an action could not carry out its work on, and why.
using ItemFailure = std::pair<std::filesystem::path, FileError>;

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the item into the user's Trash; why, when it could not.
  virtual std::optional<FileError> moveToTrash(const std::filesystem::path& item) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setText(const std::string& text) = 0;
};

class URLOpener {
 public:
  virtual ~URLOpener() = default;
  // Hands the URL to the application registered for its scheme; the error's description when that
  // failed.
  virtual std::optional<std::string> open(const std::string& url) = 0;
};

// A warning alert: its message, its informative text and its buttons (the first is the default).
struct Alert {
  std::string message;
  std::string informative;
  std::vector<std::string> buttons;

  bool operator==(const Alert&) const = default;
};

class AlertPresenter {
 public:
  static constexpr std::size_t dismissed = static_cast<std::size_t>(-1);

  virtual ~AlertPresenter() = default;
  // Shows the alert and returns at once; `completion` is called later with the index of the button
  // chosen, or `dismissed` when the alert was closed otherwise or could not be shown.
  virtual void present(Alert alert, std::function<void(std::size_t button)> completion) = 0;
};

// The file manager's views of folders. After the ".hidden" lists of the items' folders changed, it
// makes the views that show them read again whether the items are hidden.
class FolderViews {
 public:
  virtual ~FolderViews() = default;
  virtual void hiddenChanged(std::span<const std::filesystem::path> items) = 0;
};

struct FinderServices {
  std::shared_ptr<Launcher> launcher;
  std::shared_ptr<Trash> trash;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<URLOpener> urlOpener;
  std::shared_ptr<AlertPresenter> alerts;
  std::shared_ptr<FolderViews> folderViews;  // absent: nothing is told
};

}  // namespace kivo::kivo_finder
