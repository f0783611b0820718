#include "kivo-desktop/StatusItem.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostAppEvents.hpp"
#include "KivoDesktopShell/HostKernelFollower.hpp"
#include "KivoDesktopShell/HostMenuBar.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoDesktopShell/HostStatusBarIcon.hpp"
#include "KivoDesktopShell/HostStatusBarPopover.hpp"
#include "KivoDesktopShell/HostWindowOpener.hpp"
#include "KivoFactory/HostFeatures.hpp"
#include "KivoFactory/HostIdentity.hpp"
#include "KivoUI/KivoUIThemeRegistry.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderLogo/LogoProviding.hpp"
#include "ProviderCommand/CommandProviding.hpp"

namespace kivo::kivo_desktop {

namespace {

const platform::log::Logger& statusLog() {
  static const platform::log::Logger logger("com.vorlane.kivo", "statusbar");
  return logger;
}

// The screen under the pointer, else the primary one (none on a display without screens).
QScreen* screenUnderPointer() {
  if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
  return QGuiApplication::primaryScreen();
}

}  // namespace

// The popup closes on Escape and when it loses the focus (a press anywhere else takes it).
class PopoverCloser final : public QObject {
 public:
  explicit PopoverCloser(ui_qt::ViewWindow& window) : window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
          window_.hide();
          return true;
        }
        return false;
      case QEvent::FocusOut:
        window_.hide();
        return false;
      default:
        return false;
    }
  }

 private:
  ui_qt::ViewWindow& window_;
};

struct StatusItem::Parts {
  std::shared_ptr<HostKernelState> kernel;
  std::unique_ptr<QMenu> menu;
  std::unique_ptr<QSystemTrayIcon> icon;
  // The ready kernel's command menus and logos.
  std::shared_ptr<HostKernelFollower> follower;
  HostStatusBarActivity activity;
  platform::notifications::ObserverToken appearanceRequests;
  std::unique_ptr<ui_qt::ViewWindow> popover;
  std::unique_ptr<PopoverCloser> closer;
  std::optional<HostStatusBarPopupHeight> height;

  const kivo_factory::HostManifest& manifest() const { return kernel->bootstrapper()->manifest(); }

  std::shared_ptr<kernel_core::KernelCoreContainer> runningKernel() const { return follower ? follower->running() : nullptr; }

  // The configuration's items, then the plugins' command menus of the running kernel.
  void rebuildMenu() {
    // The plugin submenus of the last build are the menu's children: clearing its actions leaves
    // them, so they go first.
    for (QMenu* submenu : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete submenu;
    menu->clear();
    const auto& identity = manifest().identity;
    for (const auto& entry : manifest().features.statusBar->resolvedMenuItems(identity)) {
      QAction* action = menu->addAction(QString::fromStdString(entry.title));
      if (entry.accessibilityIdentifier) action->setObjectName(QString::fromStdString(*entry.accessibilityIdentifier));
      QObject::connect(action, &QAction::triggered, [windowID = entry.windowID, run = entry.action] {
        if (windowID) HostWindowOpener::shared().openWindow(*windowID);
        if (run) run();
      });
    }
    const auto running = runningKernel();
    if (!running) return;
    const auto provider = running->resolveProvider<provider_command::CommandProviding>();
    if (!provider) return;
    // The application menu's own entries are the items above; its plugin groups and the others follow.
    const auto menus = buildHostMenus(provider, identity.appName, {});
    bool divided = false;
    for (std::size_t i = 1; i < menus.size(); ++i) {
      if (menus[i].items.empty()) continue;
      QMenu* submenu = ui_qt::makeMenu(menus[i].items);
      if (!submenu) continue;
      submenu->setTitle(QString::fromStdString(menus[i].title));
      submenu->setParent(menu.get(), submenu->windowFlags());
      if (!std::exchange(divided, true)) menu->addSeparator();
      menu->addMenu(submenu);
    }
  }

  // The icon view drawn into the tray's pixmap, at twice the size for dense screens.
  void renderIcon() {
    const ui_core::AnyView view = makeHostStatusBarIcon(runningKernel(), *manifest().features.statusBar, activity.isActive());
    const QImage image =
        ui_qt::renderView(view, {20, 20}, {.scale = 2, .colorScheme = kivo_ui::KivoUIThemeRegistry::shared()->systemColorScheme()});
    icon->setIcon(QIcon(QPixmap::fromImage(image)));
  }

  void makePopover() {
    const auto& configuration = *manifest().features.statusBar;
    QScreen* screen = screenUnderPointer();
    const double maximum = hostStatusBarMaximumContentHeight(
        screen ? std::optional<double>(screen->availableGeometry().height()) : std::nullopt, configuration.popoverMaximumHeight);
    height.emplace(maximum);
    std::weak_ptr<Parts> weak = weakSelf;
    HostStatusBarPopoverRoot root{kernel, maximum,
                                  [weak](double reported) {
                                    // After the evaluation that measured it.
                                    platform::async::MainActor::post([weak, reported] {
                                      if (const auto self = weak.lock()) self->resize(reported);
                                    });
                                  }};
    popover = std::make_unique<ui_qt::ViewWindow>(ui_core::AnyView(HostWindowEnvironment{ui_core::AnyView(std::move(root))}));
    // Undecorated and above the other windows, outside the window manager's placement (an
    // override-redirect window on X11). Not a Qt popup: those are hidden from screen readers.
    popover->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    popover->setTitle(QString::fromStdString(manifest().identity.appName));
    popover->resize(int(configuration.popoverWidth), 200);
    closer = std::make_unique<PopoverCloser>(*popover);
    popover->installEventFilter(closer.get());
  }

  void resize(double reported) {
    if (!popover || !height) return;
    if (const auto changed = height->update(reported)) {
      const QRect frame = popover->geometry();
      popover->setGeometry(place(frame.width(), int(std::lround(*changed))));
    }
  }

  // Below the pointer in the upper half of its screen, above it in the lower half, kept on screen.
  QRect place(int width, int h) const {
    QScreen* screen = screenUnderPointer();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, width, h);
    const QPoint at = anchor.value_or(QPoint(area.right(), area.top()));
    int x = std::clamp(at.x() - width / 2, area.left(), std::max(area.left(), area.right() - width + 1));
    int y = at.y() < area.center().y() ? at.y() : at.y() - h;
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - h + 1));
    return QRect(x, y, width, h);
  }

  void toggle() {
    if (popover && popover->isVisible()) {
      popover->hide();
      return;
    }
    if (!popover) makePopover();
    // Where the pointer is when the item is activated: the tray's click, as far as the desktop
    // lets the pointer be known.
    anchor = QGuiApplication::screenAt(QCursor::pos()) ? std::optional<QPoint>(QCursor::pos()) : std::nullopt;
    popover->setGeometry(place(popover->width(), popover->height()));
    popover->show();
    popover->raise();
    popover->requestActivate();
    statusLog().info("Status popover opened");
  }

  std::optional<QPoint> anchor;
  std::weak_ptr<Parts> weakSelf;
};

std::unique_ptr<StatusItem> StatusItem::install(std::shared_ptr<HostKernelState> kernel) {
  const auto& manifest = kernel->bootstrapper()->manifest();
  if (!manifest.features.statusBar) return nullptr;
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    statusLog().info("No status area on this desktop: no status item");
    return nullptr;
  }
  auto item = std::unique_ptr<StatusItem>(new StatusItem);
  auto parts = std::make_shared<Parts>();
  parts->weakSelf = parts;
  parts->kernel = kernel;
  parts->menu = std::make_unique<QMenu>();
  parts->rebuildMenu();
  parts->icon = std::make_unique<QSystemTrayIcon>();
  parts->icon->setToolTip(QString::fromStdString(manifest.identity.appName));
  parts->icon->setContextMenu(parts->menu.get());
  std::weak_ptr<Parts> weak = parts;
  QObject::connect(parts->icon.get(), &QSystemTrayIcon::activated, [weak](QSystemTrayIcon::ActivationReason reason) {
    const auto self = weak.lock();
    if (self && reason == QSystemTrayIcon::Trigger) self->toggle();
  });
  // The menu and the icon follow the kernel: the plugins' menus and logos come with the ready state
  // and go with it.
  parts->follower = HostKernelFollower::follow(
      kernel,
      [](kernel_core::KernelCoreContainer& running, std::function<void()> notify) {
        auto handles = observeCommandGroups(running, notify);
        if (const auto logos = running.resolveProvider<provider_logo::LogoProviding>())
          handles.push_back([handle = logos->observe([notify](const provider_logo::LogoProvidingEvent&) { notify(); })] {
            handle->cancel();
          });
        return handles;
      },
      [weak] {
        if (const auto self = weak.lock()) {
          self->rebuildMenu();
          self->renderIcon();
        }
      });
  // Any thread may ask for the highlight; it changes on the main actor.
  parts->appearanceRequests = HostAppEvents::observeStatusBarAppearanceUpdate([weak](bool isActive, const std::string& source) {
    const auto self = weak.lock();
    if (self && self->activity.handle(isActive, source)) self->renderIcon();
  });
  parts->follower->refresh();
  parts->icon->show();
  item->parts_ = std::move(parts);
  statusLog().info("Status bar installed");
  return item;
}

void StatusItem::togglePopover() { parts_->toggle(); }

StatusItem::~StatusItem() {
  parts_->appearanceRequests.cancel();
  parts_->follower.reset();
  if (parts_->popover) parts_->popover->hide();
  if (parts_->icon) parts_->icon->hide();
}

}  // namespace kivo::kivo_desktop
