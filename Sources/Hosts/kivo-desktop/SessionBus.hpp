#pragma once

#include <QDBusMessage>

#include <functional>

class QObject;

namespace kivo::kivo_desktop {

// How long the desktop waits for a desktop service on the session bus (the status-item watcher,
// the menu registrar) before it goes on without it.
inline constexpr int sessionBusAnswerTimeoutMs = 1500;

// Sends `call` on the session bus without waiting and without starting (activating) the service
// it names: `answered` runs later on the main thread with the reply, or with an error message when
// there is no bus, the name has no owner, the service does not answer within `timeoutMs` or the
// call fails. Nothing runs once `context` is gone. A launch never waits on a service this way.
void callWithoutWaiting(QObject* context, QDBusMessage call, std::function<void(const QDBusMessage&)> answered,
                        int timeoutMs = sessionBusAnswerTimeoutMs);

// Calls `onAppeared` on the main thread each time `service` gets an owner on the session bus (a
// desktop service started after the launch), until `context` is gone.
void whenServiceAppears(QObject* context, const QString& service, std::function<void()> onAppeared);

// Answers on the main thread whether the desktop has a status area for the application's item: a
// status-item watcher that says a host is registered, or (no watcher owned, and none that the bus
// would start) an X11 system tray. Asks without waiting; a watcher that does not answer counts as
// none for now.
void probeStatusArea(QObject* context, std::function<void(bool available)> answered);

}  // namespace kivo::kivo_desktop
