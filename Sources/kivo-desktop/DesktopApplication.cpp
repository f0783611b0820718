/*
 * Ties the application's windows, menus, status item and outside requests to one kernel
 * bootstrapper. The main and settings windows are built on first demand and afterwards only
 * presented again; both follow the shared kernel state and build their content through callbacks
 * that receive the kernel. URLs from outside go to requests_, which hands back parsed requests,
 * and opening an unfamiliar folder waits for the user's answer. Quit, restart and closing the main
 * window all end in terminate, which sets terminating_; open, showSettingsWindow and the answer to
 * the confirmation check that flag and then do nothing.
 */
#include "kivo-desktop/DesktopApplication.hpp"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWindow>
#include <QProcess>
#include <QUrl>

#include <utility>

#include "KivoDesktopShell/DesktopManifest.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostExternalRequests.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "KivoFactory/KivoFactoryBundle.hpp"
#include "Platform/Async/MainActor.hpp"
#include "ProviderProject/ProjectProviding.hpp"
#include "ProviderSettingView/SettingViewProviding.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"
#include "kivo-desktop/GlobalMenu.hpp"
#include "kivo-desktop/SingleInstance.hpp"
#include "kivo-desktop/StatusItem.hpp"

namespace kivo::kivo_desktop {

namespace {

const platform::log::Logger& desktopLog() {
  static const platform::log::Logger logger("com.vorlane.kivo", "delegate");
  return logger;
}

}  // namespace

// The initializers run in the order the header declares the members: bootstrapper_ has to come
// first, because the kernel state, the workbench and menuActions() all read it.
DesktopApplication::DesktopApplication()
    : bootstrapper_(std::make_shared<kivo_factory::KernelBootstrapper>(makeDesktopManifest())),
      state_(HostKernelState::follow(bootstrapper_)),
      workbench_(std::make_unique<DesktopWorkbench>(bootstrapper_->manifest().identity.appName, menuActions())) {
  // Anything may ask for the settings window, from any thread; the window opens on the main actor.
  settingsRequests_ = platform::notifications::NotificationCenter::defaultCenter().addObserver(
      std::string(provider_setting_view::SettingViewNavigation::openSettingsNotification),
      [this](const platform::notifications::Notification& notification) {
        // The entry is copied out here because the posted closure runs later, when the
        // notification may be gone. Without an entry in it, the settings window opens with no new
        // selection.
        std::optional<std::string> entry;
        if (const auto* id = notification.userInfoValue<std::string>(provider_setting_view::SettingViewNavigation::entryIDUserInfoKey))
          entry = *id;
        platform::async::MainActor::post([this, entry] { showSettingsWindow(entry); });
      });
  requests_ = HostExternalRequests::make(bootstrapper_, [this](kernel_core::KernelCoreContainer& kernel,
                                                               const DesktopURLRequest& request) {
    desktopLog().info("Handling an ", platform::log::pub(requestKind(request)), " request");
    const auto* open = std::get_if<OpenProjectRequest>(&request);
    if (!open) {
      // Nothing in the application lists a folder's hidden files; the request changes nothing.
      desktopLog().info("The show-hidden request has nothing to change here");
      return;
    }
    confirmOpenProject(kernel, open->folder);
  });
}

// Defined here and not in the header, where most of the types held by unique_ptr are only
// declared; deleting them needs their full definitions.
DesktopApplication::~DesktopApplication() = default;

HostMenuActions DesktopApplication::menuActions() {
  return HostMenuActions{.openSettings =
                             [this] {
                               // After the click or key that asked has been handled.
                               platform::async::MainActor::post([this] { showSettingsWindow(std::nullopt); });
                             },
                         .checkForUpdates = bootstrapper_->manifest().features.checkForUpdates,
                         .quit = [this] { terminate("Quit"); }};
}

// Needs window_, so showMainWindow calls it right after making the window. Just one menu bar is in
// use: when exportFor gives none, the window's own bar is switched on.
void DesktopApplication::exportGlobalMenu() {
  globalMenu_ = GlobalMenu::exportFor(*window_, state_, bootstrapper_->manifest().identity.appName, menuActions());
  workbench_->setShowsMenuBar(!globalMenu_);
}

void DesktopApplication::installStatusItem() {
  const auto& manifest = bootstrapper_->manifest();
  // A second call keeps the item already installed.
  if (!manifest.features.statusBar || statusItem_) return;
  // The item reports the identifier of the window wanted; one that matches neither window is
  // ignored.
  statusItem_ = StatusItem::install(state_, [this](const std::string& windowID) {
    const auto& identity = bootstrapper_->manifest().identity;
    if (windowID == identity.settingsWindowID) showSettingsWindow(std::nullopt);
    else if (windowID == identity.mainWindowID) showMainWindow();
  });
}

// Takes ownership of the instance. URLs handed over by a later launch then take the same path as
// those given at launch.
void DesktopApplication::setInstance(std::unique_ptr<SingleInstance> instance) {
  instance_ = std::move(instance);
  if (instance_) instance_->onHandOver = [this](const QStringList& urls) { open(urls); };
}

// With an empty list the loop does nothing and the call just brings the main window forward. A
// refused URL is logged and the remaining ones are still tried.
void DesktopApplication::open(const QStringList& urls) {
  if (terminating_) return;
  // The window first: a confirmation the requests ask for goes above it.
  showMainWindow();
  for (const QString& url : urls)
    if (!requests_->receive(url.toStdString()))
      desktopLog().error("Refused a URL that is not a request of the application: ", platform::log::priv(url.toStdString()));
}

void DesktopApplication::confirmOpenProject(kernel_core::KernelCoreContainer& kernel, const std::filesystem::path& folder) {
  const auto& openExternalPath = bootstrapper_->manifest().features.openExternalPath;
  // Without a handler in the manifest nothing could open the folder, so the user is not asked
  // either.
  if (!openExternalPath) return;
  // A project the user already has opens at once; any other folder only once the user agrees, for
  // a URL can come from anyone and a project's settings reach the agent.
  if (const auto projects = kernel.resolveProvider<provider_project::ProjectProviding>()) {
    // Paths are compared as written, without looking at the disk: /work/app matches /work/app,
    // while /work/app/ counts as another folder and leads to the question.
    for (const auto& project : projects->projects())
      if (std::filesystem::path(project.path) == folder) {
        openExternalPath(kernel, folder);
        return;
      }
  }
  auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Open Project"),
                              QStringLiteral("Another application asks to open the folder\n%1\nas a project. Open it?")
                                  .arg(QString::fromStdString(folder.string())),
                              QMessageBox::Open | QMessageBox::Cancel);
  box->setDefaultButton(QMessageBox::Cancel);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The answer comes after this call has returned, so the handler holds the kernel weakly: a
  // waiting question neither keeps it alive nor uses it once it is gone.
  std::weak_ptr<kernel_core::KernelCoreContainer> weak = bootstrapper_->kernel();
  QObject::connect(box, &QMessageBox::finished, this, [this, weak, folder](int result) {
    const auto kernel = weak.lock();
    // Cancelling the box, losing the kernel or ending the application in the meantime each drop
    // the request.
    if (result != QMessageBox::Open || !kernel || terminating_) return;
    if (const auto& open = bootstrapper_->manifest().features.openExternalPath) open(*kernel, folder);
  });
  box->winId();  // makes its native window, so that it can be given a transient parent
  if (box->windowHandle() && window_) box->windowHandle()->setTransientParent(window_.get());
  // Returns at once instead of waiting in a nested event loop; the box deletes itself when closed.
  box->open();
}

// Shared by both windows. Fractional sizes are cut to whole pixels, so a width of 900.7 becomes
// 900; without a minimum the window keeps Qt's own.
std::unique_ptr<ui_qt::ViewWindow> DesktopApplication::makeWindow(HostRootWindowView root, const std::string& title,
                                                                kivo_factory::Size size,
                                                                const std::optional<kivo_factory::Size>& minimum) {
  auto window = std::make_unique<ui_qt::ViewWindow>(ui_core::AnyView(HostWindowEnvironment{ui_core::AnyView(std::move(root))}));
  window->setTitle(QString::fromStdString(title));
  window->resize(int(size.width), int(size.height));
  if (minimum) window->setMinimumSize(QSize(int(minimum->width), int(minimum->height)));
  // Routes the window's close events to eventFilter, which decides between hiding and ending.
  window->installEventFilter(this);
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

// Both windows get these actions for their failure screen, so restarting or quitting works from
// either one.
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

void DesktopApplication::showMainWindow() {
  if (!window_) {
    const auto& identity = bootstrapper_->manifest().identity;
    // The callback holds a plain pointer to the workbench, which is declared before window_ and
    // therefore destroyed after it.
    HostRootWindowView root(
        state_, [workbench = workbench_.get()](kernel_core::KernelCoreContainer& kernel) { return workbench->makeContent(kernel); },
        dataRoot(), failureActions());
    window_ = makeWindow(std::move(root), identity.appName, identity.mainWindowDefaultSize, identity.mainWindowMinimumSize);
    exportGlobalMenu();
  }
  present(*window_);
}

// Called when an entry is asked for while a kernel exists, and again when the settings content is
// built. The entry is cleared even if no settings provider took it, so it is not applied a second
// time later.
void DesktopApplication::selectPendingSettingsEntry(kernel_core::KernelCoreContainer& kernel) {
  if (!pendingSettingsEntry_) return;
  if (const auto settings = kernel.resolveProvider<provider_setting_view::SettingViewProviding>())
    settings->selectEntry(*pendingSettingsEntry_);
  pendingSettingsEntry_.reset();
}

void DesktopApplication::showSettingsWindow(std::optional<std::string> entryID) {
  if (terminating_) return;
  if (entryID) {
    // Before the kernel is ready the latest request wins: asking for entry A and then B leaves
    // only B pending. A request without an entry leaves a pending one in place.
    pendingSettingsEntry_ = std::move(entryID);
    if (const auto kernel = bootstrapper_->kernel()) selectPendingSettingsEntry(*kernel);
  }
  if (!settingsWindow_) {
    const auto& identity = bootstrapper_->manifest().identity;
    HostRootWindowView root(
        state_,
        [this](kernel_core::KernelCoreContainer& kernel) {
          // Runs before the content is made, so that an entry asked for during the boot is already
          // selected in it.
          selectPendingSettingsEntry(kernel);
          return makeHostSettingsContent(kernel);
        },
        dataRoot(), failureActions(), HostWindowRole::settings());
    settingsWindow_ = makeWindow(std::move(root), kivo_factory::kivoFactoryLocalizedString("Settings"),
                                 identity.settingsWindowDefaultSize, identity.settingsWindowMinimumSize);
  }
  present(*settingsWindow_);
}

bool DesktopApplication::eventFilter(QObject* watched, QEvent* event) {
  // The main window is the application's only window: closing it ends the application.
  if (watched == window_.get() && event->type() == QEvent::Close) {
    // The close is refused and the event stopped here, so the window object lives on while
    // terminate hides it and winds the kernel down.
    event->ignore();
    terminate("the main window closed");
    return true;
  }
  // Closing the settings window only hides it; it comes back as it was.
  if (watched == settingsWindow_.get() && event->type() == QEvent::Close) {
    event->ignore();
    settingsWindow_->hide();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// The first call decides the exit status: after terminate("Quit"), a later call with status 3
// returns at once and the process still ends with 0.
void DesktopApplication::terminate(const std::string& reason, int status) {
  if (std::exchange(terminating_, true)) return;
  desktopLog().info("Ending the application (", platform::log::pub(reason), ")");
  if (window_) window_->hide();
  if (settingsWindow_) settingsWindow_->hide();
  // The wind-down is asynchronous and Qt's loop keeps running meanwhile, which is why the windows
  // are hidden first. The loop is told to exit only after the kernel is down; leaving it earlier
  // would cut the wind-down short.
  platform::async::spawn([this, status]() -> platform::async::Task<void> {
    co_await windDownKernel(*bootstrapper_);
    QCoreApplication::exit(status);
  });
}

void DesktopApplication::restart() {
  QStringList arguments = QCoreApplication::arguments();
  // The first argument is the program itself, which startDetached receives separately; left in, it
  // would reach the new instance as an extra argument.
  arguments.removeFirst();
  // Given up first: the new instance must not hand itself over to this one, which is ending.
  if (instance_) instance_->release();
  // The new instance starts on its own; this one ends as Quit does.
  QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
  terminate("Restart");
}

}  // namespace kivo::kivo_desktop
