#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KivoDesktopShell/DesktopURLRequest.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}

namespace kivo::kivo_desktop {

class HostExternalRequests;
class HostWindow;

// The menu-bar status item as the delegate drives it: made at launch when the manifest asks for
// one, put up each time the kernel becomes ready (only the first time counts), taken down at the end.
class HostStatusBarControlling {
 public:
  virtual ~HostStatusBarControlling() = default;
  virtual void install(kernel_core::KernelCoreContainer& kernel) = 0;
  virtual void uninstall() = 0;
};

// The application's delegate: turns the manifest's feature flags into what happens at launch
// (which windows open, which stay hidden for the first two seconds, the status item), on reopen
// and at the last window's close, hands URLs the application is opened with to the kernel once it
// is ready, opens the settings window on request, and cleans up at the end. It owns no kernel;
// windows go through HostWindowOpener and are found through the installed HostApplication. Every
// callback and task holds the delegate weakly. Main actor only.
class HostAppDelegate : public std::enable_shared_from_this<HostAppDelegate> {
 public:
  // What the program plugs in.
  struct Hooks {
    // Makes the status-bar controller from the manifest (called at launch when it has a status bar).
    std::function<std::unique_ptr<HostStatusBarControlling>(const kivo_factory::HostManifest&)> makeStatusBarController;
    // Takes one request of a URL on the ready kernel; absent: an open-project request goes to the
    // manifest's openExternalPath, any other is dropped.
    std::function<void(kernel_core::KernelCoreContainer&, const DesktopURLRequest&)> handleExternalRequest;
  };

  static constexpr int launchSuppressionPasses = 40;
  static constexpr auto launchSuppressionPause = std::chrono::milliseconds(50);
  static constexpr auto mainWindowFocusDelay = std::chrono::milliseconds(100);

  static std::shared_ptr<HostAppDelegate> make(Hooks hooks = {});
  ~HostAppDelegate();

  const std::shared_ptr<kivo_factory::KernelBootstrapper>& bootstrapper() const { return bootstrapper_; }
  // Every assignment installs the state subscription (once for the delegate's life).
  void setBootstrapper(std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper);

  // The application's callbacks.
  void applicationDidFinishLaunching();
  bool applicationShouldTerminateAfterLastWindowClosed() const;
  void applicationWillTerminate();
  void applicationDidBecomeActive();
  void applicationDidResignActive();
  static bool applicationSupportsSecureRestorableState() { return false; }
  // True: the application does what it does by default (the program opens the main window when
  // none is visible); false: the delegate brought a main window back itself.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  void applicationOpenURLs(const std::vector<std::string>& urls);
  // A folder opened with the application: an open-project request (held until the kernel is ready,
  // and the user is asked as for the URL's); false for a path that is no folder, and a toast tells
  // the user why (once the kernel is ready). The main window comes forward either way.
  bool applicationOpenFile(const std::string& path);

  static constexpr double refusedPathToastSeconds = 8;

  // State restoration keeps nothing on this platform: windows are never restored.
  static void disableStateRestoration() {}

  const std::set<std::string>& suppressedWindowIDs() const { return suppressedWindowIDs_; }
  std::size_t pendingExternalURLCount() const;

 private:
  explicit HostAppDelegate(Hooks hooks);

  void configureLaunchWindowSuppression();
  void cancelLaunchSuppression(const std::string& id);
  bool isSuppressed(const HostWindow& window) const;
  void applyLaunchSuppression();
  void finishLaunchSuppression();
  static platform::async::Task<void> runLaunchSuppression(std::weak_ptr<HostAppDelegate> weak);
  void openMainWindowOnLaunch();
  static platform::async::Task<void> closeSurplusMainWindows(std::weak_ptr<HostAppDelegate> weak, std::string mainWindowID);
  void openSettingsWindowIfRequested();
  void installOpenSettingsObserver();
  void openSettings(const std::optional<std::string>& entryID);
  void installStateSubscription();
  void kernelBecameReady(kernel_core::KernelCoreContainer& kernel);
  void handleExternalURLs(const std::vector<std::string>& urls);
  // A warning toast through the kernel's toast service, or once the kernel is ready.
  void warnTheUser(std::string title, std::string detail);
  void showPendingWarnings(kernel_core::KernelCoreContainer& kernel);
  void scheduleMainWindowFocus();
  bool bringMainWindowToFront();
  bool launchArgumentsContain(const std::string& argument) const;

  Hooks hooks_;
  std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper_;
  platform::log::Logger logger_;
  std::unique_ptr<HostStatusBarControlling> statusBarController_;
  platform::notifications::ObserverToken openSettingsObserver_;
  bool subscribed_ = false;
  bool subscriptionCancelled_ = false;
  std::shared_ptr<HostExternalRequests> externalRequests_;
  std::vector<std::pair<std::string, std::string>> pendingWarnings_;  // title, detail
  std::set<std::string> suppressedWindowIDs_;
  std::optional<platform::async::TaskHandle<void>> windowSuppressionTask_;
};

}  // namespace kivo::kivo_desktop
