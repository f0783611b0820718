#include "KivoFinderNautilus/DesktopServices.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "KivoFinder/FinderSync.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::kivo_finder_nautilus {
namespace {

using kivo_finder::Alert;
using kivo_finder::AlertPresenter;
using kivo_finder::FinderSync;
using kivo_finder::LaunchFailure;
using kivo_finder::LaunchRequest;
using platform::log::priv;
using platform::log::pub;

// The GTK 4 functions the module uses, as GTK declares them (opaque pointers for its objects),
// looked up in the process the module is loaded into.
struct HostToolkit {
  void* (*displayGetDefault)();
  void* (*displayGetClipboard)(void* display);
  void (*clipboardSetText)(void* clipboard, const char* text);
  void* (*applicationGetActiveWindow)(void* application);
  void* (*messageDialogNew)(void* parent, int flags, int type, int buttons, const char* format, ...);
  void (*messageDialogFormatSecondaryText)(void* dialog, const char* format, ...);
  void* (*dialogAddButton)(void* dialog, const char* text, int responseID);
  void (*dialogSetDefaultResponse)(void* dialog, int responseID);
  void (*windowPresent)(void* window);
  void (*windowDestroy)(void* window);

  static constexpr int dialogModal = 1;         // GTK_DIALOG_MODAL
  static constexpr int dialogDestroyWithParent = 2;
  static constexpr int messageWarning = 1;      // GTK_MESSAGE_WARNING
  static constexpr int buttonsNone = 0;         // GTK_BUTTONS_NONE

  // Null when the process has no GTK 4 or no display.
  static const HostToolkit* withDisplay() {
    static const std::unique_ptr<HostToolkit> toolkit = find();
    if (!toolkit || toolkit->displayGetDefault() == nullptr) return nullptr;
    return toolkit.get();
  }

 private:
  template <class Function>
  static bool resolve(Function& function, const char* name) {
    function = reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
    return function != nullptr;
  }

  static std::unique_ptr<HostToolkit> find() {
    auto toolkit = std::make_unique<HostToolkit>();
    const bool complete = resolve(toolkit->displayGetDefault, "gdk_display_get_default") &&
                          resolve(toolkit->displayGetClipboard, "gdk_display_get_clipboard") &&
                          resolve(toolkit->clipboardSetText, "gdk_clipboard_set_text") &&
                          resolve(toolkit->applicationGetActiveWindow, "gtk_application_get_active_window") &&
                          resolve(toolkit->messageDialogNew, "gtk_message_dialog_new") &&
                          resolve(toolkit->messageDialogFormatSecondaryText,
                                  "gtk_message_dialog_format_secondary_text") &&
                          resolve(toolkit->dialogAddButton, "gtk_dialog_add_button") &&
                          resolve(toolkit->dialogSetDefaultResponse, "gtk_dialog_set_default_response") &&
                          resolve(toolkit->windowPresent, "gtk_window_present") &&
                          resolve(toolkit->windowDestroy, "gtk_window_destroy");
    if (!complete) return nullptr;
    return toolkit;
  }
};

std::string takeErrorMessage(GError* error) {
  std::string message = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

class GioLauncher final : public kivo_finder::Launcher {
 public:
  std::optional<LaunchFailure> launch(const LaunchRequest& request) override {
    if (!request.desktopID.empty()) {
      if (GDesktopAppInfo* application = g_desktop_app_info_new(request.desktopID.c_str())) {
        return launchDesktopEntry(application, request);
      }
    }
    gchar* program = g_find_program_in_path(request.program.c_str());
    if (!program) return LaunchFailure{.notFound = true, .reason = {}};
    std::vector<gchar*> argv{program};
    for (const auto& argument : request.arguments) argv.push_back(const_cast<gchar*>(argument.c_str()));
    argv.push_back(nullptr);
    GError* error = nullptr;
    const std::string folder = request.workingDirectory.string();
    // The intermediate child GLib spawns through reaps itself: nothing is left to wait for.
    const bool started = g_spawn_async(folder.empty() ? nullptr : folder.c_str(), argv.data(), nullptr,
                                       G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr, &error);
    g_free(program);
    if (started) return std::nullopt;
    return LaunchFailure{.notFound = false, .reason = takeErrorMessage(error)};
  }

 private:
  static std::optional<LaunchFailure> launchDesktopEntry(GDesktopAppInfo* application, const LaunchRequest& request) {
    GList* files = nullptr;
    for (auto it = request.files.rbegin(); it != request.files.rend(); ++it) {
      files = g_list_prepend(files, g_file_new_for_path(it->c_str()));
    }
    GError* error = nullptr;
    const bool started = g_app_info_launch(G_APP_INFO(application), files, nullptr, &error);
    g_list_free_full(files, g_object_unref);
    g_object_unref(application);
    if (started) return std::nullopt;
    return LaunchFailure{.notFound = false, .reason = takeErrorMessage(error)};
  }
};

class GioTrash final : public kivo_finder::Trash {
 public:
  std::optional<kivo_finder::FileError> moveToTrash(const std::filesystem::path& item) override {
    GFile* file = g_file_new_for_path(item.c_str());
    GError* error = nullptr;
    const bool trashed = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (trashed) return std::nullopt;
    const std::error_code code = systemError(error);
    return kivo_finder::FileError{.description = takeErrorMessage(error), .code = code};
  }

 private:
  // The system's error behind GIO's, for those the alert's advice tells apart.
  static std::error_code systemError(const GError* error) {
    if (!error || error->domain != G_IO_ERROR) return {};
    switch (error->code) {
      case G_IO_ERROR_PERMISSION_DENIED:
        return std::make_error_code(std::errc::permission_denied);
      case G_IO_ERROR_READ_ONLY:
        return std::make_error_code(std::errc::read_only_file_system);
      case G_IO_ERROR_NO_SPACE:
        return std::make_error_code(std::errc::no_space_on_device);
      case G_IO_ERROR_FILENAME_TOO_LONG:
        return std::make_error_code(std::errc::filename_too_long);
      case G_IO_ERROR_NOT_FOUND:
        return std::make_error_code(std::errc::no_such_file_or_directory);
      default:
        return {};
    }
  }
};

class GioURLOpener final : public kivo_finder::URLOpener {
 public:
  std::optional<std::string> open(const std::string& url) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
    return takeErrorMessage(error);
  }
};

// Nautilus reads an item's hidden state again when its folder's monitor reports the item changed;
// a ".hidden" file written beside it changes nothing it shows. So each item's timestamps are set to
// what they are (only its change time moves), which the kernel reports as a change of the item.
// GIO keeps a folder's ".hidden" list until the first of its sweeps, seven seconds apart, that
// comes five seconds or more after it read the list (GLib 2.74: up to about twelve seconds; measured
// 5.5 to 11.7), and Nautilus may have read the old list just before: the items are reported again
// every second until that list has certainly gone, so that they leave the view at most a second
// after it went.
class NautilusFolderViews final : public kivo_finder::FolderViews {
 public:
  static constexpr guint reportInterval = 1000;  // milliseconds
  static constexpr int laterReports = 14;

  void hiddenChanged(std::span<const std::filesystem::path> items) override {
    auto* pending = new Pending{{items.begin(), items.end()}, laterReports};
    report(pending->items);
    g_timeout_add_full(G_PRIORITY_DEFAULT, reportInterval, reportAgain, pending, forget);
  }

 private:
  struct Pending {
    std::vector<std::filesystem::path> items;
    int remaining;
  };

  static void report(const std::vector<std::filesystem::path>& items) {
    for (const auto& item : items) {
      struct stat status {};
      if (::lstat(item.c_str(), &status) != 0) continue;
      const struct timespec times[2] = {status.st_atim, status.st_mtim};
      ::utimensat(AT_FDCWD, item.c_str(), times, AT_SYMLINK_NOFOLLOW);  // not owned: not reported
    }
  }
  static gboolean reportAgain(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    report(pending->items);
    return --pending->remaining > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  static void forget(gpointer data) { delete static_cast<Pending*>(data); }
};

class HostClipboard final : public kivo_finder::Clipboard {
 public:
  void setText(const std::string& text) override {
    const HostToolkit* toolkit = HostToolkit::withDisplay();
    if (!toolkit) return;
    toolkit->clipboardSetText(toolkit->displayGetClipboard(toolkit->displayGetDefault()), text.c_str());
  }
};

class HostAlertPresenter final : public AlertPresenter {
 public:
  void present(Alert alert, std::function<void(std::size_t)> completion) override {
    const HostToolkit* toolkit = HostToolkit::withDisplay();
    if (!toolkit) {
      kivo_finder::finderLogger().error(pub(FinderSync::t()), pub(alert.message), " ", priv(alert.informative));
      completion(dismissed);
      return;
    }
    GApplication* application = g_application_get_default();
    void* parent = application ? toolkit->applicationGetActiveWindow(application) : nullptr;
    void* dialog = toolkit->messageDialogNew(parent, HostToolkit::dialogModal | HostToolkit::dialogDestroyWithParent,
                                             HostToolkit::messageWarning, HostToolkit::buttonsNone, "%s",
                                             alert.message.c_str());
    toolkit->messageDialogFormatSecondaryText(dialog, "%s", alert.informative.c_str());
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
      toolkit->dialogAddButton(dialog, alert.buttons[index].c_str(), static_cast<int>(index));
    }
    if (!alert.buttons.empty()) toolkit->dialogSetDefaultResponse(dialog, 0);
    auto* pending = new Pending{toolkit, std::move(completion)};
    g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), pending, deletePending, GConnectFlags(0));
    toolkit->windowPresent(dialog);
  }

 private:
  struct Pending {
    const HostToolkit* toolkit;
    std::function<void(std::size_t)> completion;
  };

  static void deletePending(gpointer data, GClosure*) { delete static_cast<Pending*>(data); }

  // Every response closes the dialog: a button's gives its index, closing the window a negative id.
  static void onResponse(void* dialog, int responseID, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    auto completion = std::move(pending->completion);
    const HostToolkit* toolkit = pending->toolkit;
    toolkit->windowDestroy(dialog);  // frees `pending` through the connection's destroy notify
    if (!completion) return;
    try {
      completion(responseID >= 0 ? static_cast<std::size_t>(responseID) : AlertPresenter::dismissed);
    } catch (...) {
      // nothing may unwind into the toolkit
    }
  }
};

}  // namespace

kivo_finder::FinderServices makeDesktopServices() {
  return kivo_finder::FinderServices{.launcher = std::make_shared<GioLauncher>(),
                                     .trash = std::make_shared<GioTrash>(),
                                     .clipboard = std::make_shared<HostClipboard>(),
                                     .urlOpener = std::make_shared<GioURLOpener>(),
                                     .alerts = std::make_shared<HostAlertPresenter>(),
                                     .folderViews = std::make_shared<NautilusFolderViews>()};
}

}  // namespace kivo::kivo_finder_nautilus
