#include "kivo-desktop/DesktopApplication.hpp"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <utility>

#include "KivoDesktopShell/DesktopManifest.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostAppDelegate.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoDesktopShell/HostWindowBridges.hpp"
#include "KivoDesktopShell/HostWindowOpener.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceSync.hpp"
#include "KivoUI/Foundation/WindowSystem.hpp"
#include "KivoUICore/BlockPool.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "KivoUIQt/WidgetPalette.hpp"
#include "Platform/Notifications/NotificationCenter.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "KivoFactory/KivoFactoryBundle.hpp"
#include "Platform/Async/MainActor.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "kivo-desktop/GlobalMenu.hpp"
#include "kivo-desktop/BootStages.hpp"
#include "kivo-desktop/QtHostWindows.hpp"
#include "kivo-desktop/SessionBus.hpp"
#include "kivo-desktop/SingleInstance.hpp"
#include "kivo-desktop/StatusItem.hpp"

namespace kivo::kivo_desktop {

namespace {

const platform::log::Logger& desktopLog() {
  static const platform::log::Logger logger("com.vorlane.kivo", "delegate");
  return logger;
}

const QString statusWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString menuRegistrarService = QStringLiteral("com.canonical.AppMenu.Registrar");

// Hands what the view library's pools keep and the allocator's free pages back to the system.
void releaseFreedMemory() {
  ui_core::releaseKeptBlocks();
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace

// The status item as the delegate drives it, its only owner: put up when the delegate hears the
// kernel is ready and the desktop then says it has a status area (asked without waiting; a desktop
// without one is asked again at the next ready state, and when a status-item watcher starts
// later), taken down at the end. The item follows the kernel's state itself.
class StatusBarController final : public HostStatusBarControlling {
 public:
  StatusBarController(std::shared_ptr<HostKernelState> state, QObject* context) : state_(std::move(state)), context_(context) {
    whenServiceAppears(context_, statusWatcherService, [this] {
      if (wanted_) ask();
    });
  }
  void install(kernel_core::KernelCoreContainer&) override {
    wanted_ = true;
    ask();
  }
  void uninstall() override {
    wanted_ = false;
    item_.reset();
  }
  bool isShown() const { return item_ != nullptr; }

 private:
  void ask() {
    if (item_ || asking_) return;
    asking_ = true;
    probeStatusArea(context_, [this](bool available) {
      asking_ = false;
      logBootStage(available ? "status area answered: there is one" : "status area answered: there is none");
      if (!wanted_ || item_) return;
      if (!available) {
        platform::log::Logger("com.vorlane.kivo", "statusbar").info("No status area on this desktop: no status item");
        return;
      }
      item_ = StatusItem::install(state_);
    });
  }

  std::shared_ptr<HostKernelState> state_;
  QObject* context_;
  std::unique_ptr<StatusItem> item_;
  bool wanted_ = false;
  bool asking_ = false;
};

namespace {

kivo_factory::HostManifest desktopManifest() {
  auto manifest = makeDesktopManifest();
  // Without a status area nothing would bring a closed window back but a new launch: the
  // application ends with its last window. With one, it stays in the status area, which the
  // application learns only later (lastWindowMayHaveClosed asks the item).
  manifest.features.quitsWhenLastWindowClosed = true;
  return manifest;
}

}  // namespace

DesktopApplication::DesktopApplication(HostMainWindowScene scene)
    : bootstrapper_(std::make_shared<kivo_factory::KernelBootstrapper>(desktopManifest())),
      state_(HostKernelState::follow(bootstrapper_)),
      workbench_(std::make_unique<DesktopWorkbench>(bootstrapper_->manifest().identity.appName, menuActions(),
                                                    std::make_shared<const kivo_factory::HostManifest>(bootstrapper_->manifest()))),
      scene_(scene),
      groupIDs_(bootstrapper_->manifest().identity.mainWindowID),
      application_(std::make_shared<QtHostApplication>()) {
  HostApplication::install(application_);
  kivo_ui::WindowSystem::install(std::make_shared<QtAppWindowSystem>(application_));
  HostAppDelegate::Hooks hooks;
  hooks.makeStatusBarController = [this](const kivo_factory::HostManifest&) {
    auto controller = std::make_unique<StatusBarController>(state_, this);
    statusBar_ = controller.get();
    return controller;
  };
  hooks.handleExternalRequest = [this](kernel_core::KernelCoreContainer& kernel, const DesktopURLRequest& request) {
    desktopLog().info("Handling an ", platform::log::pub(requestKind(request)), " request");
    const auto* open = std::get_if<OpenProjectRequest>(&request);
    if (!open) {
      // Nothing in the application lists a folder's hidden files; the request changes nothing.
      desktopLog().info("The show-hidden request has nothing to change here");
      return;
    }
    confirmOpenProject(kernel, open->folder);
  };
  delegate_ = HostAppDelegate::make(std::move(hooks));
  delegate_->setBootstrapper(bootstrapper_);
  // The host's open-window action, which the windows' views also hand to the opener.
  openAction_ = std::make_shared<const std::function<void(const std::string&)>>([this](const std::string& id) { openWindow(id); });
  HostWindowOpener::shared().installOpenAction(*openAction_);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (terminating_) return;
    if (state == Qt::ApplicationActive) delegate_->applicationDidBecomeActive();
    else delegate_->applicationDidResignActive();
  });
}

DesktopApplication::~DesktopApplication() {
  kivo_ui::WindowSystem::install(nullptr);
  HostApplication::install(nullptr);
  HostWindowOpener::shared().reset();
}

void DesktopApplication::launch(const QStringList& urls) {
  bootstrapper_->observeState([](const kivo_factory::KernelBootstrapper::State& state) {
    if (std::holds_alternative<kivo_factory::KernelBootstrapper::Booting>(state)) logBootStage("kernel booting");
    else if (std::holds_alternative<kivo_factory::KernelBootstrapper::Ready>(state)) logBootStage("kernel ready");
    else if (std::holds_alternative<kivo_factory::KernelBootstrapper::Failed>(state)) logBootStage("kernel failed");
  });
  // What the boot and the work it leaves for later (the model lists' first refresh, 2 s after it)
  // allocated for the while is freed a few seconds after the kernel is ready; the allocator keeps
  // those pages for the process until it is asked to give them back, once.
  bootstrapper_->observeState([this](const kivo_factory::KernelBootstrapper::State& state) {
    if (!std::holds_alternative<kivo_factory::KernelBootstrapper::Ready>(state) || bootMemoryReleaseScheduled_)
      return;
    bootMemoryReleaseScheduled_ = true;
    platform::async::MainActor::post(
        [this] { QTimer::singleShot(std::chrono::seconds(6), this, [] { releaseFreedMemory(); }); });
  });
  // Like a scene's window, the main window is there at launch unless the manifest keeps it back.
  if (!bootstrapper_->manifest().features.suppressesMainWindowOnLaunch) showMainWindow();
  logBootStage("main window shown");
  delegate_->applicationDidFinishLaunching();
  logBootStage("launch finished");
  // The theme runtime starts following the desktop's appearance through the windows now.
  platform::notifications::NotificationCenter::defaultCenter().post(kivo_ui::applicationDidFinishLaunchingNotification);
  if (!urls.isEmpty()) handOver(urls);
}

HostMenuActions DesktopApplication::menuActions() {
  return HostMenuActions{.openSettings =
                             [this] {
                               // After the click or key that asked has been handled, through the
                               // opener like every window request.
                               platform::async::MainActor::post([this] {
                                 HostWindowOpener::shared().openWindow(bootstrapper_->manifest().identity.settingsWindowID);
                               });
                             },
                         .checkForUpdates = bootstrapper_->manifest().features.checkForUpdates,
                         .quit = [this] { terminate("Quit"); }};
}

void DesktopApplication::exportGlobalMenu() {
  // The window shows its own menu bar until a registrar takes the menus; one that starts later
  // is asked then.
  workbench_->setShowsMenuBar(true);
  if (!followsMenuRegistrar_) {
    followsMenuRegistrar_ = true;
    whenServiceAppears(this, menuRegistrarService, [this] {
      if (window_ && !globalMenu_ && !exportingGlobalMenu_) exportGlobalMenu();
    });
  }
  exportingGlobalMenu_ = true;
  GlobalMenu::exportFor(this, *window_, state_, bootstrapper_->manifest().identity.appName, menuActions(),
                        [this](std::unique_ptr<GlobalMenu> menu) {
                          exportingGlobalMenu_ = false;
                          logBootStage(menu ? "menu registrar took the menus" : "no menu registrar took the menus");
                          if (!menu || terminating_) return;
                          globalMenu_ = std::move(menu);
                          workbench_->setShowsMenuBar(false);
                          if (settingsWindow_) globalMenu_->addWindow(this, *settingsWindow_);
                        });
}

void DesktopApplication::setInstance(std::unique_ptr<SingleInstance> instance) {
  instance_ = std::move(instance);
  if (instance_) instance_->onHandOver = [this](const QStringList& urls) { handOver(urls); };
}

void DesktopApplication::handOver(const QStringList& urls) {
  if (terminating_) return;
  if (urls.isEmpty()) {
    const bool hasVisibleWindows = application_->hasVisibleWindows();
    // What the application does by default: a main window when none is on screen, else to the front
    // (a window group opens another main window).
    if (delegate_->applicationShouldHandleReopen(hasVisibleWindows)) {
      if (hasVisibleWindows && scene_ == HostMainWindowScene::singleWindow) application_->activate();
      else HostWindowOpener::shared().openWindow(bootstrapper_->manifest().identity.mainWindowID);
    }
    return;
  }
  // An absolute path is a folder to open; anything else a URL.
  std::vector<std::string> list;
  for (const QString& url : urls) {
    if (url.startsWith(QLatin1Char('/'))) delegate_->applicationOpenFile(url.toStdString());
    else list.push_back(url.toStdString());
  }
  if (!list.empty()) delegate_->applicationOpenURLs(list);
}

void DesktopApplication::openWindow(const std::string& id) {
  if (terminating_) return;
  const auto& identity = bootstrapper_->manifest().identity;
  if (id == identity.settingsWindowID) showSettingsWindow();
  // A window group's request while the first main window is on screen is one more; the first
  // comes back otherwise.
  else if (id == identity.mainWindowID && scene_ == HostMainWindowScene::windowGroup && window_ && window_->isVisible())
    openAnotherMainWindow();
  else if (id == identity.mainWindowID) showMainWindow();
  else desktopLog().error("No window has the scene id ", platform::log::pub(id));
}

void DesktopApplication::confirmOpenProject(kernel_core::KernelCoreContainer& kernel, const std::filesystem::path& folder) {
  const auto& openExternalPath = bootstrapper_->manifest().features.openExternalPath;
  if (!openExternalPath) return;
  // A project the user already has opens at once; any other folder only once the user agrees, for
  // a URL can come from anyone and a project's settings reach the agent.
  if (const auto projects = kernel.resolveProvider<provider_project::ProjectProviding>()) {
    for (const auto& project : projects->projects()) {
      // The request names the folder with its links resolved; a project may be kept by a link.
      std::error_code error;
      const auto resolved = std::filesystem::canonical(project.path, error);
      if (std::filesystem::path(project.path) == folder || (!error && resolved == folder)) {
        openExternalPath(kernel, project.path);
        return;
      }
    }
  }
  auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Open Project"),
                              QStringLiteral("Another application asks to open the folder\n%1\nas a project. Open it?")
                                  .arg(QString::fromStdString(folder.string())),
                              QMessageBox::Open | QMessageBox::Cancel);
  box->setDefaultButton(QMessageBox::Cancel);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // In the colours the windows are drawn in, as their own menus are; the theme's appearance may
  // arrive after the question, which then follows it.
  const auto recolour = [box = QPointer<QMessageBox>(box)] {
    if (box) box->setPalette(ui_qt::widgetPalette(hostWindowColorScheme()));
  };
  recolour();
  auto following = kivo_ui::KivoUIThemeRegistry::shared()->observeWillChange([box, recolour] { QTimer::singleShot(0, box, recolour); });
  QObject::connect(box, &QObject::destroyed, box, [following] { (void)following; });
  std::weak_ptr<kernel_core::KernelCoreContainer> weak = bootstrapper_->kernel();
  QObject::connect(box, &QMessageBox::finished, this, [this, weak, folder](int result) {
    const auto kernel = weak.lock();
    if (result != QMessageBox::Open || !kernel || terminating_) return;
    if (const auto& open = bootstrapper_->manifest().features.openExternalPath) open(*kernel, folder);
  });
  box->winId();  // makes its native window, so that it can be given a transient parent
  if (box->windowHandle() && window_) box->windowHandle()->setTransientParent(window_.get());
  box->open();
}

std::unique_ptr<ui_qt::ViewWindow> DesktopApplication::makeWindow(ui_core::AnyView root, const std::string& id,
                                                                const std::string& title, kivo_factory::Size size,
                                                                const std::optional<kivo_factory::Size>& minimum) {
  auto window = std::make_unique<ui_qt::ViewWindow>(ui_core::AnyView(HostWindowEnvironment{std::move(root)})
                                                        .environment<HostOpenWindowActionKey>(HostOpenWindowAction{openAction_}));
  window->setTitle(QString::fromStdString(title));
  window->resize(int(size.width), int(size.height));
  // From the first frame; the main window's bridge keeps it (and counts what covers the content).
  if (minimum) window->setMinimumSize(QSize(int(minimum->width), int(minimum->height)));
  window->installEventFilter(this);
  auto hosted = std::make_shared<QtHostWindow>(window.get(), id);
  // A window made after the theme runtime synced the others takes the theme's appearance at once;
  // before any catalog is applied it follows the desktop, as the views do.
  if (kivo_ui::KivoUIThemeRegistry::shared()->catalog())
    hosted->setAppearance(kivo_ui::windowAppearance(*kivo_ui::KivoUIThemeStore::shared()->theme()));
  application_->add(hosted);
  bridgeHosts_.push_back(std::make_unique<HostWindowBridgeHost>(hosted));
  window->setNativeViewHost(bridgeHosts_.back().get());
  return window;
}

void DesktopApplication::present(ui_qt::ViewWindow& window) {
  window.show();
  window.raise();
  window.requestActivate();
}

std::filesystem::path DesktopApplication::dataRoot() const {
  return bootstrapper_->manifest().storage.dataRootOverride().value_or(
      provider_storage::DefaultStorageProvider::defaultDataRootDirectory());
}

HostFailureActions DesktopApplication::failureActions() {
  return HostFailureActions{
      .openDirectory =
          [](const std::filesystem::path& folder) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
          },
      .restart = [this] { restart(); },
      .quit = [this] { terminate("Quit"); },
      .copyText = [](const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); },
  };
}

ui_core::AnyView DesktopApplication::mainWindowContent() {
  HostRootWindowView root(
      state_, [workbench = workbench_.get()](kernel_core::KernelCoreContainer& kernel) { return workbench->makeContent(kernel); },
      dataRoot(), failureActions());
  // The menu bar is there from the first frame, the loading screen's included.
  return ui_core::AnyView(HostMenuBarFrame{state_, workbench_.get(), ui_core::AnyView(std::move(root))});
}

void DesktopApplication::showMainWindow() {
  if (!window_) {
    const auto& identity = bootstrapper_->manifest().identity;
    window_ = makeWindow(mainWindowContent(), groupIDs_.next(application_->windows()), identity.appName,
                         identity.mainWindowDefaultSize, identity.mainWindowMinimumSize);
    exportGlobalMenu();
  }
  present(*window_);
}

void DesktopApplication::openAnotherMainWindow() {
  const auto& identity = bootstrapper_->manifest().identity;
  // The same content, title and size as the first, over the same kernel.
  std::string id = groupIDs_.next(application_->windows());
  auto window = makeWindow(mainWindowContent(), id, identity.appName, identity.mainWindowDefaultSize, identity.mainWindowMinimumSize);
  desktopLog().info("Opened another main window: ", platform::log::pub(id));
  groupWindows_.push_back({std::move(window), bridgeHosts_.back().get(), std::move(id)});
  present(*groupWindows_.back().window);
}

void DesktopApplication::releaseHiddenGroupWindows() {
  std::vector<GroupWindow> hidden;
  for (auto it = groupWindows_.begin(); it != groupWindows_.end();) {
    if (it->window->isVisible()) {
      ++it;
      continue;
    }
    hidden.push_back(std::move(*it));
    it = groupWindows_.erase(it);
  }
  for (auto& entry : hidden) {
    entry.window->removeEventFilter(this);
    // The graph takes its native views down through the bridge host: the host goes after it.
    entry.window.reset();
    std::erase_if(bridgeHosts_, [&](const auto& host) { return host.get() == entry.bridgeHost; });
    desktopLog().info("Released the main window ", platform::log::pub(entry.id));
  }
  application_->removeClosedWindows();
}

void DesktopApplication::showSettingsWindow() {
  if (terminating_) return;
  if (!settingsWindow_) {
    const auto& identity = bootstrapper_->manifest().identity;
    HostRootWindowView root(
        state_, [this](kernel_core::KernelCoreContainer& kernel) { return makeHostSettingsContent(kernel, bootstrapper_->manifest()); }, dataRoot(),
        failureActions(), HostWindowRole::settings());
    // The application's menus (or, where the desktop's bar shows them, their shortcuts) are the
    // settings window's too, so that they work with the main window closed.
    settingsWindow_ = makeWindow(ui_core::AnyView(HostMenuBarFrame{state_, workbench_.get(), ui_core::AnyView(std::move(root))}),
                                 identity.settingsWindowID, kivo_factory::kivoFactoryLocalizedString("Settings"),
                                 identity.settingsWindowDefaultSize, identity.settingsWindowMinimumSize);
    settingsBridgeHost_ = bridgeHosts_.back().get();
    if (!settingsGeometry_.isNull()) settingsWindow_->setGeometry(settingsGeometry_);
    if (globalMenu_) globalMenu_->addWindow(this, *settingsWindow_);
  }
  present(*settingsWindow_);
}

void DesktopApplication::releaseSettingsWindow() {
  if (!settingsWindow_ || settingsWindow_->isVisible()) return;
  settingsGeometry_ = settingsWindow_->geometry();
  // The graph takes its native views down through the bridge host: the host goes after it.
  settingsWindow_.reset();
  std::erase_if(bridgeHosts_, [this](const auto& host) { return host.get() == settingsBridgeHost_; });
  settingsBridgeHost_ = nullptr;
  application_->removeClosedWindows();
  // The pages' nodes wait in the view library's pools for a page as large, which no window is
  // about to build.
  releaseFreedMemory();
}

bool DesktopApplication::eventFilter(QObject* watched, QEvent* event) {
  // Closing the main window only hides it; it comes back as it was. The settings window goes with
  // its pages and opens afresh where it stood, on the page selected. The last window may end the
  // application.
  const bool settings = watched == settingsWindow_.get();
  // The window group's other main windows go with their content once off the screen, however
  // they went (a close, or the delegate's hiding of a surplus one).
  const bool another = std::any_of(groupWindows_.begin(), groupWindows_.end(),
                                   [&](const GroupWindow& entry) { return entry.window.get() == watched; });
  if (another && event->type() == QEvent::Hide)
    platform::async::MainActor::post([this] { releaseHiddenGroupWindows(); });
  const bool ours = watched == window_.get() || settings || another;
  // The desktop's look changed for this window: its theme bridge tells the registry.
  if (ours && event->type() == QEvent::ThemeChange)
    for (const auto& host : bridgeHosts_) {
      const auto& bridges = static_cast<const HostWindowBridgeHost&>(*host);
      const auto hosted = std::dynamic_pointer_cast<QtHostWindow>(bridges.window().lock());
      if (hosted && hosted->window() == watched) bridges.windowAppearanceDidChange();
    }
  if (ours && event->type() == QEvent::Close) {
    event->ignore();
    static_cast<QWindow*>(watched)->hide();
    if (settings) platform::async::MainActor::post([this] { releaseSettingsWindow(); });
    lastWindowMayHaveClosed();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void DesktopApplication::lastWindowMayHaveClosed() {
  if (application_->hasVisibleWindows() || !delegate_->applicationShouldTerminateAfterLastWindowClosed()) return;
  // The status item brings the window back: the application stays.
  if (statusBar_ && statusBar_->isShown()) return;
  terminate("the last window closed");
}

void DesktopApplication::terminate(const std::string& reason, int status) {
  if (std::exchange(terminating_, true)) return;
  desktopLog().info("Ending the application (", platform::log::pub(reason), ")");
  delegate_->applicationWillTerminate();
  if (window_) window_->hide();
  if (settingsWindow_) settingsWindow_->hide();
  for (const auto& entry : groupWindows_) entry.window->hide();
  platform::async::spawn([this, status]() -> platform::async::Task<void> {
    co_await windDownKernel(*bootstrapper_);
    QCoreApplication::exit(status);
  });
}

void DesktopApplication::restart() {
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  // Given up first: the new instance must not hand itself over to this one, which is ending.
  if (instance_) instance_->release();
  // The new instance reads the settings this one wrote, so it starts once they are on disk (waited
  // for on the pool); it starts on its own, and this one ends as Quit does.
  platform::async::spawn([this, arguments]() -> platform::async::Task<void> {
    auto finish = [] { return platform::paths::finishBackgroundWrites(writesAtExitLimit); };
    co_await platform::async::runBlocking(std::move(finish));
    QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
    terminate("Restart");
  });
}

}  // namespace kivo::kivo_desktop
