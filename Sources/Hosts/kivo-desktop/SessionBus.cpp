#include "kivo-desktop/SessionBus.hpp"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <cstdlib>

#include <memory>
#include <utility>

namespace kivo::kivo_desktop {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Whether an X11 system tray owns its selection on the first screen (an answer of the X server,
// which does not hang).
bool x11TrayRuns() {
  const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  static constexpr char name[] = "_NET_SYSTEM_TRAY_S0";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
  if (!atom) return false;
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  const bool owned = owner && owner->owner != XCB_NONE;
  std::free(owner);
  return owned;
}

}  // namespace

void callWithoutWaiting(QObject* context, QDBusMessage call, std::function<void(const QDBusMessage&)> answered,
                        int timeoutMs) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    // On the loop's next turn, like any answer.
    QMetaObject::invokeMethod(
        context, [answered = std::move(answered), call] { answered(call.createErrorReply(QDBusError::Disconnected, "No session bus")); },
        Qt::QueuedConnection);
    return;
  }
  call.setAutoStartService(false);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     answered(finished->reply());
                   });
}

void whenServiceAppears(QObject* context, const QString& service, std::function<void()> onAppeared) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  auto* watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForRegistration, context);
  QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, context, [onAppeared = std::move(onAppeared)] { onAppeared(); });
}

void probeStatusArea(QObject* context, std::function<void(bool available)> answered) {
  auto ask = QDBusMessage::createMethodCall(watcherService, QStringLiteral("/StatusNotifierWatcher"),
                                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  ask << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  callWithoutWaiting(context, ask, [context, answered = std::move(answered)](const QDBusMessage& reply) mutable {
    if (reply.type() == QDBusMessage::ReplyMessage) {
      const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
      // The watcher answered: Qt's own questions to it (as the tray icon is made) are answered too.
      answered(value.toBool() && QSystemTrayIcon::isSystemTrayAvailable());
      return;
    }
    if (reply.errorName() != QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") &&
        reply.errorName() != QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")) {
      answered(false);  // a watcher that hangs or fails: none for now
      return;
    }
    // No watcher runs. Qt asks for one only once per process (and would start one that the bus
    // can start, and wait for it), so it is asked only where an X11 tray stands in, and none
    // could be started: a watcher that comes later can still take the item.
    if (!x11TrayRuns()) {
      answered(false);
      return;
    }
    auto list = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    callWithoutWaiting(context, list, [answered = std::move(answered)](const QDBusMessage& names) {
      const bool startable = names.type() != QDBusMessage::ReplyMessage || names.arguments().value(0).toStringList().contains(watcherService);
      answered(!startable && QSystemTrayIcon::isSystemTrayAvailable());
    });
  });
}

}  // namespace kivo::kivo_desktop
