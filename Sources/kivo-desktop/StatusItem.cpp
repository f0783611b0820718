#include "kivo-desktop/StatusItem.hpp"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "KivoFactory/HostFeatures.hpp"
#include "KivoFactory/HostIdentity.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::kivo_desktop {

namespace {

const platform::log::Logger& statusLog() {
  static const platform::log::Logger logger("com.vorlane.kivo", "statusbar");
  return logger;
}

// The mark: a ring in the loading screen's accent on a clear square.
QIcon statusIcon() {
  QPixmap pixmap(44, 44);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x05, 0x96, 0x69), 6));
  painter.drawEllipse(QRectF(6, 6, 32, 32));
  painter.setPen(QPen(QColor(0xD9, 0x77, 0x06), 6, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(QRectF(6, 6, 32, 32), 90 * 16, -int(0.38 * 360 * 16));
  return QIcon(pixmap);
}

}  // namespace

std::unique_ptr<StatusItem> StatusItem::install(const kivo_factory::HostIdentity& identity,
                                                const kivo_factory::HostStatusBarConfiguration& configuration,
                                                OpenWindow openWindow) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    statusLog().info("No status area on this desktop: no status item");
    return nullptr;
  }
  auto item = std::unique_ptr<StatusItem>(new StatusItem);
  item->menu_ = std::make_unique<QMenu>();
  for (const auto& entry : configuration.resolvedMenuItems(identity)) {
    QAction* action = item->menu_->addAction(QString::fromStdString(entry.title));
    if (entry.accessibilityIdentifier) action->setObjectName(QString::fromStdString(*entry.accessibilityIdentifier));
    QObject::connect(action, &QAction::triggered, [openWindow, windowID = entry.windowID, run = entry.action] {
      if (windowID && openWindow) openWindow(*windowID);
      if (run) run();
    });
  }
  item->icon_ = std::make_unique<QSystemTrayIcon>(statusIcon());
  item->icon_->setToolTip(QString::fromStdString(identity.appName));
  item->icon_->setContextMenu(item->menu_.get());
  QObject::connect(item->icon_.get(), &QSystemTrayIcon::activated,
                   [openWindow, mainID = identity.mainWindowID](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger && openWindow) openWindow(mainID);
                   });
  item->icon_->show();
  statusLog().info("Status bar installed");
  return item;
}

StatusItem::~StatusItem() {
  if (icon_) icon_->hide();
}

}  // namespace kivo::kivo_desktop
