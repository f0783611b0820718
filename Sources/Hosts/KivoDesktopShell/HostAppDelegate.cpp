/*
 * Carries the shell from launch to termination: the bootstrapper's manifest decides which windows
 * open, stay hidden or come back, and the kernel, once ready, gets the status item, the held
 * warnings and the external requests. setBootstrapper has to come before
 * applicationDidFinishLaunching, which otherwise only logs an error. At launch, suppression is set
 * up before windows are opened, because an explicit open must be able to lift it. URLs and opened
 * folders end in the same HostExternalRequests object, while refused folders become warnings that
 * wait for a kernel with a toast service.
 */
#include "KivoDesktopShell/HostAppDelegate.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostAppEvents.hpp"
#include "KivoFactory/KivoFactoryBundle.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "KivoDesktopShell/HostExternalRequests.hpp"
#include "KivoDesktopShell/HostWindowOpener.hpp"
#include "KivoDesktopShell/HostWindowSystem.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderToast/ToastProviding.hpp"

namespace kivo::kivo_desktop {

using kivo_factory::KernelBootstrapper;
namespace log = platform::log;

namespace {

// Waits one pause between passes; a wait that fails or is cancelled only ends early.
platform::async::Task<void> pause() {
  // Swallowing the exception keeps the callers' loops running. If it escaped, runLaunchSuppression
  // would never reach finishLaunchSuppression and the hidden windows would stay transparent.
  try {
    co_await platform::async::sleepFor(HostAppDelegate::launchSuppressionPause);
  } catch (...) {
  }
}

// The list is returned by value, so loops that close windows walk a snapshot whose shared pointers
// keep the windows alive. Without an installed application it is empty and those loops do nothing.
std::vector<std::shared_ptr<HostWindow>> currentWindows() {
  const auto application = HostApplication::installed();
  return application ? application->windows() : std::vector<std::shared_ptr<HostWindow>>{};
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it. A shared pointer must own the
// object, or weak_from_this would give the callbacks a pointer that never locks.
std::shared_ptr<HostAppDelegate> HostAppDelegate::make(Hooks hooks) {
  return std::shared_ptr<HostAppDelegate>(new HostAppDelegate(std::move(hooks)));
}

// This logger serves until launch replaces it with one under the manifest's own subsystem.
HostAppDelegate::HostAppDelegate(Hooks hooks) : hooks_(std::move(hooks)), logger_("com.vorlane.kivo.factory", "delegate") {}

HostAppDelegate::~HostAppDelegate() = default;

// A null bootstrapper leaves the subscription open for a later call, since
// installStateSubscription returns before it sets subscribed_.
void HostAppDelegate::setBootstrapper(std::shared_ptr<KernelBootstrapper> bootstrapper) {
  bootstrapper_ = std::move(bootstrapper);
  installStateSubscription();
}

std::size_t HostAppDelegate::pendingExternalURLCount() const { return externalRequests_ ? externalRequests_->pendingCount() : 0; }

bool HostAppDelegate::launchArgumentsContain(const std::string& argument) const {
  const auto application = HostApplication::installed();
  if (!application) return false;
  const auto arguments = application->launchArguments();
  return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

// MARK: Launch

void HostAppDelegate::applicationDidFinishLaunching() {
  // Everything below reads the manifest. Without it even the announcement of the finished launch
  // is left out.
  if (!bootstrapper_) {
    logger_.error("Bootstrapper not injected before launch; shell features disabled");
    return;
  }
  const auto& manifest = bootstrapper_->manifest();
  logger_ = log::Logger(manifest.identity.loggerSubsystem, "delegate");
  logger_.info("Application did finish launching");
  if (manifest.features.statusBar && hooks_.makeStatusBarController)
    statusBarController_ = hooks_.makeStatusBarController(manifest);
  // This comes before the two opening steps so that onExplicitOpen is already in place when they
  // run.
  configureLaunchWindowSuppression();
  installOpenSettingsObserver();
  openMainWindowOnLaunch();
  openSettingsWindowIfRequested();
  installStateSubscription();
  // Posted last, so that observers find the launch windows requested and the settings observer
  // installed.
  HostAppEvents::postApplicationDidFinishLaunching();
}

void HostAppDelegate::configureLaunchWindowSuppression() {
  const auto& manifest = bootstrapper_->manifest();
  std::vector<std::string> ids;
  // A launch argument that asks for the settings window outranks its suppression: with the flag
  // set and the argument present, only the main window's id can still enter the list.
  if (manifest.features.suppressSettingsWindowOnLaunch &&
      !(manifest.features.settingsWindowOpenArgument && launchArgumentsContain(*manifest.features.settingsWindowOpenArgument)))
    ids.push_back(manifest.identity.settingsWindowID);
  if (manifest.features.suppressesMainWindowOnLaunch) ids.push_back(manifest.identity.mainWindowID);
  // With nothing to suppress, neither the opener's hook nor the repeating task is set up.
  if (ids.empty()) return;
  suppressedWindowIDs_ = std::set<std::string>(ids.begin(), ids.end());
  std::weak_ptr<HostAppDelegate> weak = weak_from_this();
  HostWindowOpener::shared().onExplicitOpen = [weak](const std::string& id) {
    if (const auto self = weak.lock()) self->cancelLaunchSuppression(id);
  };
  // The first pass runs here, within the launch call, so windows that exist already do not wait
  // for the task.
  applyLaunchSuppression();
  windowSuppressionTask_ = platform::async::spawn(runLaunchSuppression(weak));
}

// Repeats the suppression because windows may appear after launch has returned: 40 passes with
// pauses of 50 ms cover about two seconds.
platform::async::Task<void> HostAppDelegate::runLaunchSuppression(std::weak_ptr<HostAppDelegate> weak) {
  for (int pass = 0; pass < launchSuppressionPasses; ++pass) {
    {
      // The strong pointer lives only in this inner block, so the delegate is not kept alive
      // across the pause.
      const auto self = weak.lock();
      // The set is empty once explicit opens have cancelled every id. Nothing is left to restore
      // then, as cancelLaunchSuppression has already reset the transparency.
      if (!self || self->suppressedWindowIDs_.empty()) co_return;
      self->applyLaunchSuppression();
    }
    co_await pause();
  }
  if (const auto self = weak.lock()) self->finishLaunchSuppression();
}

bool HostAppDelegate::isSuppressed(const HostWindow& window) const {
  return std::any_of(suppressedWindowIDs_.begin(), suppressedWindowIDs_.end(),
                     [&](const std::string& id) { return HostWindowMatch::sceneID(window, id); });
}

void HostAppDelegate::applyLaunchSuppression() {
  for (const auto& window : currentWindows()) {
    if (!isSuppressed(*window)) continue;
    // Transparency is set on windows not yet visible too, so one that is shown between two passes
    // stays unseen until the next pass closes it.
    window->setAlphaValue(0);
    if (window->isVisible()) window->close();
  }
}

void HostAppDelegate::finishLaunchSuppression() {
  for (const auto& window : currentWindows()) {
    if (!isSuppressed(*window)) continue;
    // Closing comes before the alpha is restored; the other way round, a window still open would
    // flash up. The restored alpha lets a later open show it normally.
    if (window->isVisible()) window->close();
    window->setAlphaValue(1);
  }
  // Cleared only after the loop, because isSuppressed reads this set. Clearing it first would
  // match no window and leave them all transparent.
  suppressedWindowIDs_.clear();
  logger_.info("Launch window suppression finished");
}

void HostAppDelegate::cancelLaunchSuppression(const std::string& id) {
  // Erasing the id first keeps the remaining passes from hiding the window again. An id that was
  // never suppressed, or was opened before, ends here.
  if (suppressedWindowIDs_.erase(id) == 0) return;
  for (const auto& window : currentWindows())
    if (HostWindowMatch::exactIdentifier(*window, id)) window->setAlphaValue(1);
  logger_.info("Launch suppression cancelled by explicit open: ", log::pub(id));
}

void HostAppDelegate::openMainWindowOnLaunch() {
  const auto& manifest = bootstrapper_->manifest();
  if (!manifest.features.opensMainWindowOnLaunch) return;
  const std::string mainID = manifest.identity.mainWindowID;
  const auto windows = currentWindows();
  // A main window that exists already is enough; opening another would only give
  // closeSurplusMainWindows something to close.
  if (std::none_of(windows.begin(), windows.end(), [&](const auto& w) { return HostWindowMatch::mainWindow(*w, mainID); }))
    HostWindowOpener::shared().openWindow(mainID);
  if (const auto application = HostApplication::installed()) application->activate();
  platform::async::spawn(closeSurplusMainWindows(weak_from_this(), mainID));
}

platform::async::Task<void> HostAppDelegate::closeSurplusMainWindows(std::weak_ptr<HostAppDelegate> weak, std::string mainWindowID) {
  // Two seconds by the clock, however late a main thread busy with the boot lets the passes run: a
  // window the user opens after them stays.
  const auto executor = platform::async::MainActor::executor();
  // The limit is 50 ms times 40, so 2 s. If a busy main thread stretched each pass to 200 ms, the
  // pass count alone would let the loop run for 8 s.
  const auto deadline = executor->now() + platform::async::toDuration(launchSuppressionPause * launchSuppressionPasses);
  for (int pass = 0; pass < launchSuppressionPasses; ++pass) {
    if (weak.expired() || executor->now() > deadline) co_return;
    std::vector<std::shared_ptr<HostWindow>> mains;
    for (const auto& window : currentWindows())
      if (HostWindowMatch::mainWindow(*window, mainWindowID)) mains.push_back(window);
    // The first match in the application's order stays and the rest close: of three main windows
    // the second and third go, and a single one is left alone.
    for (std::size_t i = 1; i < mains.size(); ++i) mains[i]->close();
    co_await pause();
  }
}

void HostAppDelegate::openSettingsWindowIfRequested() {
  const auto& manifest = bootstrapper_->manifest();
  if (manifest.features.settingsWindowOpenArgument && launchArgumentsContain(*manifest.features.settingsWindowOpenArgument))
    HostWindowOpener::shared().openWindow(manifest.identity.settingsWindowID);
}

// MARK: Settings requests

void HostAppDelegate::installOpenSettingsObserver() {
  std::weak_ptr<HostAppDelegate> weak = weak_from_this();
  openSettingsObserver_ = platform::notifications::NotificationCenter::defaultCenter().addObserver(
      std::string(provider_setting_view::SettingViewNavigation::openSettingsNotification),
      [weak](const platform::notifications::Notification& notification) {
        // The id is copied out because the pointer leads into the notification, which need not
        // outlive this call, while the posted block runs later.
        std::optional<std::string> entryID;
        if (const auto* id = notification.userInfoValue<std::string>(provider_setting_view::SettingViewNavigation::entryIDUserInfoKey))
          entryID = *id;
        // Delivered on the main queue, whichever thread posted it.
        platform::async::MainActor::post([weak, entryID] {
          if (const auto self = weak.lock()) self->openSettings(entryID);
        });
      });
}

// The entry is selected before the window opens, so the window can come up on it. A missing id,
// kernel or settings provider skips only the selection; the window is opened regardless.
void HostAppDelegate::openSettings(const std::optional<std::string>& entryID) {
  if (!bootstrapper_) return;
  if (entryID)
    if (const auto kernel = bootstrapper_->kernel())
      if (const auto settings = kernel->resolveProvider<provider_setting_view::SettingViewProviding>())
        settings->selectEntry(*entryID);
  HostWindowOpener::shared().openWindow(bootstrapper_->manifest().identity.settingsWindowID);
}

// MARK: Kernel state

void HostAppDelegate::installStateSubscription() {
  if (!bootstrapper_ || subscribed_) return;
  subscribed_ = true;
  std::weak_ptr<HostAppDelegate> weak = weak_from_this();
  bootstrapper_->observeState([weak](const KernelBootstrapper::State& state) {
    const auto self = weak.lock();
    const auto* ready = std::get_if<KernelBootstrapper::Ready>(&state);
    // States other than a ready one with a kernel are ignored, and after applicationWillTerminate
    // so is readiness.
    if (!self || self->subscriptionCancelled_ || !ready || !ready->kernel) return;
    self->kernelBecameReady(*ready->kernel);
  });
  // After the delegate's own observation, so that the status item is up before the URLs go.
  externalRequests_ = HostExternalRequests::make(
      bootstrapper_, [weak](kernel_core::KernelCoreContainer& kernel, const DesktopURLRequest& request) {
        const auto self = weak.lock();
        if (!self || !self->bootstrapper_) return;
        if (self->hooks_.handleExternalRequest) {
          self->hooks_.handleExternalRequest(kernel, request);
          return;
        }
        const auto& open = self->bootstrapper_->manifest().features.openExternalPath;
        if (const auto* project = std::get_if<OpenProjectRequest>(&request); project && open) open(kernel, project->folder);
      });
  // A kernel that is ready by now is handled directly instead of waiting for another state change.
  // kernelBecameReady can therefore run more than once, which showPendingWarnings allows for by
  // emptying its list.
  if (const auto kernel = bootstrapper_->kernel()) kernelBecameReady(*kernel);
}

void HostAppDelegate::kernelBecameReady(kernel_core::KernelCoreContainer& kernel) {
  if (statusBarController_) statusBarController_->install(kernel);
  showPendingWarnings(kernel);
}

void HostAppDelegate::warnTheUser(std::string title, std::string detail) {
  // The warning is queued even when a kernel is there, so both cases share one path and the order
  // of warnings is kept.
  pendingWarnings_.emplace_back(std::move(title), std::move(detail));
  if (const auto kernel = bootstrapper_ ? bootstrapper_->kernel() : nullptr) showPendingWarnings(*kernel);
}

void HostAppDelegate::showPendingWarnings(kernel_core::KernelCoreContainer& kernel) {
  const auto toasts = kernel.resolveProvider<provider_toast::ToastProviding>();
  // Without a toast service the warnings stay queued for the next call.
  if (!toasts) return;
  // The exchange empties the member before the first toast, so a warning added while toasts are
  // shown goes to a fresh list, not the one being walked, and no warning is shown twice.
  for (const auto& [title, detail] : std::exchange(pendingWarnings_, {})) toasts->showWarning(title, detail, refusedPathToastSeconds);
}

// MARK: Opened URLs and files

void HostAppDelegate::handleExternalURLs(const std::vector<std::string>& urls) {
  // openExternalPath is also the switch for external requests: without it URLs are dropped, even
  // if the program supplied handleExternalRequest.
  if (!bootstrapper_ || !bootstrapper_->manifest().features.openExternalPath || !externalRequests_) return;
  // Each is parsed strictly: anyone can open a URL of the application's scheme.
  for (const auto& url : urls)
    if (!externalRequests_->receive(url))
      logger_.error("Refused a URL that is not a request of the application: ", log::priv(url));
}

void HostAppDelegate::applicationOpenURLs(const std::vector<std::string>& urls) {
  handleExternalURLs(urls);
  scheduleMainWindowFocus();
}

bool HostAppDelegate::applicationOpenFile(const std::string& path) {
  bool taken = true;
  if (bootstrapper_ && bootstrapper_->manifest().features.openExternalPath && externalRequests_) {
    // A folder is an open-project request like the URL's, held until the kernel is ready; anything
    // else is refused.
    if (auto request = openProjectRequestForPath(path)) {
      externalRequests_->receive(DesktopURLRequest(std::move(*request)));
    } else {
      logger_.error("Refused to open what is not a folder: ", log::priv(path));
      // A path that ends in a slash has an empty filename, so "/tmp/notes/" is shown whole, while
      // "/tmp/notes.txt" is shown as "notes.txt".
      const std::string name = std::filesystem::path(path).filename().empty() ? path : std::filesystem::path(path).filename().string();
      warnTheUser(localization_kit::KivoLocalization::fillingPlaceholders(kivo_factory::kivoFactoryLocalizedString("Cannot open “%@”"), {name}),
                  kivo_factory::kivoFactoryLocalizedString(refusedPathReason(path)));
      taken = false;
    }
  }
  scheduleMainWindowFocus();
  return taken;
}

void HostAppDelegate::scheduleMainWindowFocus() {
  if (!bootstrapper_) return;
  const std::string mainID = bootstrapper_->manifest().identity.mainWindowID;
  // The block captures the id and not the delegate, so it works even if the delegate is gone when
  // the delay ends. If no window has exactly this id, the application is only activated.
  platform::async::MainActor::executor()->postAfter(platform::async::toDuration(mainWindowFocusDelay), [mainID] {
    const auto application = HostApplication::installed();
    if (!application) return;
    application->activate();
    for (const auto& window : application->windows())
      if (HostWindowMatch::exactIdentifier(*window, mainID)) {
        window->makeKeyAndOrderFront();
        return;
      }
  });
}

// MARK: Reopen, activation, termination

bool HostAppDelegate::applicationShouldTerminateAfterLastWindowClosed() const {
  return bootstrapper_ && bootstrapper_->manifest().features.quitsWhenLastWindowClosed;
}

// With the flag set and no window visible, the answer depends on the search: a main window brought
// forward gives false, none found gives true, so the default handling can open one.
bool HostAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (!bootstrapper_ || !bootstrapper_->manifest().features.reopensMainWindowOnActivate || hasVisibleWindows) return true;
  return !bringMainWindowToFront();
}

bool HostAppDelegate::bringMainWindowToFront() {
  const auto application = HostApplication::installed();
  if (!application) return false;
  // The bootstrapper is not checked here; the caller must have done so, as
  // applicationShouldHandleReopen does.
  const auto& identity = bootstrapper_->manifest().identity;
  for (const auto& window : application->windows())
    if (HostWindowMatch::reopenCandidate(*window, identity.mainWindowID, identity.appName)) {
      bringWindowToFront(*application, *window);
      return true;
    }
  return false;
}

void HostAppDelegate::applicationDidBecomeActive() { HostAppEvents::postApplicationDidBecomeActive(); }
void HostAppDelegate::applicationDidResignActive() { HostAppEvents::postApplicationDidResignActive(); }

void HostAppDelegate::applicationWillTerminate() {
  if (statusBarController_) statusBarController_->uninstall();
  openSettingsObserver_.cancel();
  // From here on the state observer ignores a kernel that becomes ready late, which would
  // otherwise install the status item again after its removal.
  subscriptionCancelled_ = true;
  HostAppEvents::postApplicationWillTerminate();
}

}  // namespace kivo::kivo_desktop
