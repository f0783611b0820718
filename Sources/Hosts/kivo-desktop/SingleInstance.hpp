#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;

namespace kivo::kivo_desktop {

// One desktop application per user session. The first launch holds a lock in a private folder
// ($XDG_RUNTIME_DIR/kivo, 0700, the user's own) and listens on a socket beside it; a later launch
// finds the lock taken, hands its kivo:// URLs (or, without any, a bare activate) to the running one
// over that socket and exits. The running one accepts connections only from processes of its own
// user. Without a usable runtime folder there is no hand-off and every launch runs on its own.
// Main actor (Qt's GUI thread).
class SingleInstance final : public QObject {
 public:
  enum class Role { primary, handedOver, standalone };

  // Claims the session: `primary` is set when this launch is the first. For a later launch, hands
  // over `urls` and answers handedOver, or standalone when the running one cannot be reached.
  static Role claim(const QStringList& urls, std::unique_ptr<SingleInstance>& primary);

  // What a later launch handed over: its URLs, or none for an activate.
  std::function<void(const QStringList& urls)> onHandOver;

  // Stops listening and gives the lock up (before a restart starts the next instance).
  void release();
  ~SingleInstance() override;

 private:
  SingleInstance() = default;
  void accept();

  int lock_ = -1;
  QLocalServer* server_ = nullptr;
};

}  // namespace kivo::kivo_desktop
