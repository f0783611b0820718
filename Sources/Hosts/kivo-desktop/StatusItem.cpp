#include "kivo-desktop/StatusItem.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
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
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoDesktopShell/HostStatusBarIcon.hpp"
#include "KivoDesktopShell/HostStatusBarPopover.hpp"
#include "KivoDesktopShell/HostWindowOpener.hpp"
#include "KivoFactory/HostFeatures.hpp"
#include "KivoFactory/HostIdentity.hpp"
#include "KivoUI/Foundation/ContentViewSupport.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "KivoUICore/Views.hpp"
#include "MenuBarHostKit/MenuBarHost.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Log/Logger.hpp"
#include "ProviderLogo/LogoProviding.hpp"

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

// The popover's edge: a hairline of the theme's text colour round the window, which has no frame of
// the window manager's (and, without a compositor, no shadow) to set it off what lies behind it.
struct StatusPopoverEdge {
  ui_core::AnyView content;
  ui_core::AnyView body(ui_core::ViewContext& context) const {
    const auto theme = kivo_ui::observeTheme(context);
    return content.overlay(
        ui_core::StrokeBorder(ui_core::ShapeOutline::rectangle(), theme->textPrimary().withOpacity(0.18)).allowsHitTesting(false));
  }
};

// The popover window: undecorated and above the other windows, placed by the pointer where the
// item was activated (the tray gives no item geometry), kept on the screen.
class QtStatusPopover final : public menu_bar_host::MenuBarPopoverWindow {
 public:
  QtStatusPopover(ui_core::AnyView content, const std::string& title)
      : window_(std::make_unique<ui_qt::ViewWindow>(ui_core::AnyView(StatusPopoverEdge{std::move(content)}))), closer_(*window_) {
    // Outside the window manager's placement (an override-redirect window on X11). Not a Qt popup:
    // those are hidden from screen readers.
    window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    window_->setTitle(QString::fromStdString(title));
    window_->installEventFilter(&closer_);
  }
  ~QtStatusPopover() override { window_->removeEventFilter(&closer_); }

  bool isShown() const override { return window_->isVisible(); }
  void show(bool activatesApplication) override {
    // Where the pointer is when the item is activated, as far as the desktop lets it be known.
    anchor_ = QGuiApplication::screenAt(QCursor::pos()) ? std::optional<QPoint>(QCursor::pos()) : std::nullopt;
    window_->setGeometry(place(size_.width(), size_.height()));
    window_->show();
    window_->raise();
    window_->requestActivate();
    (void)activatesApplication;  // the focus request above brings the application forward
    statusLog().info("Status popover opened");
  }
  void close() override { window_->hide(); }
  void setContentSize(ui_core::Size size) override {
    size_ = QSize(int(std::lround(size.width)), int(std::lround(size.height)));
    if (window_->isVisible()) window_->setGeometry(place(size_.width(), size_.height()));
    else window_->resize(size_);
  }
  void setNeedsLayout() override { window_->refresh(); }

 private:
  // Below the pointer in the upper half of its screen, above it in the lower half, kept on screen.
  QRect place(int width, int h) const {
    QScreen* screen = screenUnderPointer();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, width, h);
    const QPoint at = anchor_.value_or(QPoint(area.right(), area.top()));
    int x = std::clamp(at.x() - width / 2, area.left(), std::max(area.left(), area.right() - width + 1));
    int y = at.y() < area.center().y() ? at.y() : at.y() - h;
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - h + 1));
    return QRect(x, y, width, h);
  }

  std::unique_ptr<ui_qt::ViewWindow> window_;
  PopoverCloser closer_;
  QSize size_{300, 200};
  std::optional<QPoint> anchor_;
};

// The tray icon as the status item's button: the status view drawn into the icon's pixmap (at
// twice its size for dense screens), the accessibility label as its tooltip, and the standard
// activation as the click. It has no menu.
class QtStatusItem final : public menu_bar_host::MenuBarStatusItem {
 public:
  explicit QtStatusItem(std::string popoverTitle) : popoverTitle_(std::move(popoverTitle)) {}
  bool hasButton() const override { return true; }
  void setUpButton(ui_core::AnyView statusView, double height, const std::optional<std::string>& accessibilityIdentifier,
                   const std::optional<std::string>& accessibilityLabel, std::function<void()> onClick) override {
    height_ = height;
    icon_.setObjectName(QString::fromStdString(accessibilityIdentifier.value_or("")));
    icon_.setToolTip(QString::fromStdString(accessibilityLabel.value_or("")));
    QObject::connect(&icon_, &QSystemTrayIcon::activated, [onClick = std::move(onClick)](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) onClick();
    });
    redraw(std::move(statusView));
    icon_.show();
  }
  std::unique_ptr<menu_bar_host::MenuBarPopoverWindow> makePopover(ui_core::AnyView content) override {
    return std::make_unique<QtStatusPopover>(std::move(content), popoverTitle_);
  }
  void remove() override { icon_.hide(); }

  void redraw(const ui_core::AnyView& view) {
    const QImage image = ui_qt::renderView(view, {height_, height_},
                                           {.scale = 2, .colorScheme = kivo_ui::KivoUIThemeRegistry::shared()->systemColorScheme()});
    icon_.setIcon(QIcon(QPixmap::fromImage(image)));
  }

 private:
  QSystemTrayIcon icon_;
  std::string popoverTitle_;
  double height_ = 20;
};

// The desktop's status area: a tray icon per item while a status notifier watcher is there.
class QtStatusArea final : public menu_bar_host::MenuBarStatusArea {
 public:
  explicit QtStatusArea(std::string popoverTitle) : popoverTitle_(std::move(popoverTitle)) {}
  std::unique_ptr<menu_bar_host::MenuBarStatusItem> makeItem() override {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    auto item = std::make_unique<QtStatusItem>(popoverTitle_);
    last = item.get();
    return item;
  }
  // The item made last, while the host keeps it.
  QtStatusItem* last = nullptr;

 private:
  std::string popoverTitle_;
};

struct StatusItem::Parts {
  std::shared_ptr<HostKernelState> kernel;
  std::shared_ptr<QtStatusArea> area;
  std::unique_ptr<menu_bar_host::MenuBarHost> host;
  // The ready kernel's logos.
  std::shared_ptr<HostKernelFollower> follower;
  HostStatusBarActivity activity;
  platform::notifications::ObserverToken appearanceRequests;

  const kivo_factory::HostManifest& manifest() const { return kernel->bootstrapper()->manifest(); }

  std::shared_ptr<kernel_core::KernelCoreContainer> runningKernel() const { return follower ? follower->running() : nullptr; }

  ui_core::AnyView iconView() const {
    return makeHostStatusBarIcon(runningKernel(), *manifest().features.statusBar, activity.isActive());
  }

  void renderIcon() {
    if (host && host->isInstalled() && area->last) area->last->redraw(iconView());
  }

  // The popover's content, built on the first click: its layout keeps within the screen under the
  // pointer, and its measured height goes to the host after the evaluation that measured it.
  ui_core::AnyView makePopoverContent() {
    QScreen* screen = screenUnderPointer();
    const double maximum = hostStatusBarMaximumContentHeight(
        screen ? std::optional<double>(screen->availableGeometry().height()) : std::nullopt,
        manifest().features.statusBar->popoverMaximumHeight);
    std::weak_ptr<Parts> weak = weakSelf;
    HostStatusBarPopoverRoot root{kernel, maximum, [weak](double reported) {
                                    platform::async::MainActor::post([weak, reported] {
                                      if (const auto self = weak.lock(); self && self->host) self->host->updateContentHeight(reported);
                                    });
                                  }};
    return ui_core::AnyView(HostWindowEnvironment{ui_core::AnyView(std::move(root))});
  }

  // The host's configuration: the manifest's width, at most its height within the screen under the
  // pointer, the button's identifier and label.
  menu_bar_host::MenuBarHostConfiguration hostConfiguration() const {
    const auto& configuration = *manifest().features.statusBar;
    const auto& identity = manifest().identity;
    QScreen* screen = screenUnderPointer();
    const double maximum = hostStatusBarMaximumContentHeight(
        screen ? std::optional<double>(screen->availableGeometry().height()) : std::nullopt, configuration.popoverMaximumHeight);
    return {.statusViewHeight = configuration.statusViewHeight,
            .popoverSizing = menu_bar_host::MenuBarPopoverSizing::fixedWidth(configuration.popoverWidth, maximum),
            .accessibilityIdentifier = configuration.accessibilityIdentifier.value_or(identity.accessibilityPrefix + ".statusbar.button"),
            .accessibilityLabel = identity.appName,
            .activatesApplication = configuration.activatesApplication};
  }

  std::weak_ptr<Parts> weakSelf;
};

std::unique_ptr<StatusItem> StatusItem::install(std::shared_ptr<HostKernelState> kernel) {
  const auto& manifest = kernel->bootstrapper()->manifest();
  if (!manifest.features.statusBar) return nullptr;
  auto parts = std::make_shared<Parts>();
  parts->weakSelf = parts;
  parts->kernel = kernel;
  parts->area = std::make_shared<QtStatusArea>(manifest.identity.appName);
  parts->host = std::make_unique<menu_bar_host::MenuBarHost>(parts->area);
  std::weak_ptr<Parts> weak = parts;
  // The icon follows the kernel: the plugins' logos come with the ready state and go with it.
  parts->follower = HostKernelFollower::follow(
      kernel,
      [](kernel_core::KernelCoreContainer& running, std::function<void()> notify) {
        std::vector<std::function<void()>> handles;
        if (const auto logos = running.resolveProvider<provider_logo::LogoProviding>())
          handles.push_back([handle = logos->observe([notify](const provider_logo::LogoProvidingEvent&) { notify(); })] {
            handle->cancel();
          });
        return handles;
      },
      [weak] {
        if (const auto self = weak.lock()) self->renderIcon();
      });
  parts->host->install(parts->iconView(), parts->hostConfiguration(), [weak] {
    const auto self = weak.lock();
    return self ? self->makePopoverContent() : ui_core::AnyView(ui_core::EmptyView());
  });
  if (!parts->host->isInstalled()) {
    statusLog().info("No status area on this desktop: no status item");
    return nullptr;
  }
  // Any thread may ask for the highlight; it changes on the main actor.
  parts->appearanceRequests = HostAppEvents::observeStatusBarAppearanceUpdate([weak](bool isActive, const std::string& source) {
    const auto self = weak.lock();
    if (self && self->activity.handle(isActive, source)) self->renderIcon();
  });
  parts->follower->refresh();
  auto item = std::unique_ptr<StatusItem>(new StatusItem);
  item->parts_ = std::move(parts);
  statusLog().info("Status bar installed");
  return item;
}

void StatusItem::togglePopover() { parts_->host->togglePopover(); }

bool StatusItem::isPopoverShown() const { return parts_->host->isPopoverShown(); }

StatusItem::~StatusItem() {
  parts_->appearanceRequests.cancel();
  parts_->follower.reset();
  parts_->host->uninstall();
}

}  // namespace kivo::kivo_desktop
