#include "kivo-desktop/DesktopApplication.hpp"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include <utility>

#include "KivoDesktopShell/DesktopManifest.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"

namespace kivo::kivo_desktop {

namespace {

const platform::log::Logger& desktopLog() {
  static const platform::log::Logger logger("com.vorlane.kivo", "delegate");
  return logger;
}

}  // namespace

DesktopApplication::DesktopApplication()
    : bootstrapper_(std::make_shared<kivo_factory::KernelBootstrapper>(makeDesktopManifest())),
      state_(HostKernelState::follow(bootstrapper_)),
      workbench_(std::make_unique<DesktopWorkbench>()) {}

DesktopApplication::~DesktopApplication() = default;

void DesktopApplication::showMainWindow() {
  if (!window_) {
    const auto& manifest = bootstrapper_->manifest();
    const auto dataRoot = manifest.storage.dataRootOverride().value_or(
        provider_storage::DefaultStorageProvider::defaultDataRootDirectory());
    HostFailureActions actions{
        .openDirectory =
            [](const std::filesystem::path& folder) {
              QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
            },
        .restart = [this] { restart(); },
        .quit = [this] { terminate("Quit"); },
        .copyText = [](const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); },
    };
    HostRootWindowView root(
        state_, [workbench = workbench_.get()](kernel_core::KernelCoreContainer& kernel) { return workbench->makeContent(kernel); },
        dataRoot, std::move(actions));
    window_ = std::make_unique<ui_qt::ViewWindow>(ui_core::AnyView(std::move(root)));
    window_->setTitle(QString::fromStdString(manifest.identity.appName));
    const auto& size = manifest.identity.mainWindowDefaultSize;
    window_->resize(int(size.width), int(size.height));
    if (const auto& minimum = manifest.identity.mainWindowMinimumSize)
      window_->setMinimumSize(QSize(int(minimum->width), int(minimum->height)));
    window_->installEventFilter(this);
  }
  window_->show();
  window_->raise();
  window_->requestActivate();
}

bool DesktopApplication::eventFilter(QObject* watched, QEvent* event) {
  // The main window is the application's only window: closing it ends the application.
  if (watched == window_.get() && event->type() == QEvent::Close) {
    event->ignore();
    terminate("the main window closed");
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void DesktopApplication::terminate(const std::string& reason, int status) {
  if (std::exchange(terminating_, true)) return;
  desktopLog().info("Ending the application (", platform::log::pub(reason), ")");
  if (window_) window_->hide();
  platform::async::spawn([this, status]() -> platform::async::Task<void> {
    co_await windDownKernel(*bootstrapper_);
    QCoreApplication::exit(status);
  });
}

void DesktopApplication::restart() {
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  // The new instance starts on its own; this one ends as Quit does.
  QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
  terminate("Restart");
}

}  // namespace kivo::kivo_desktop
