#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace kivo::kivo_desktop {

// One desktop application per user session. The first launch holds a lock in a private folder
// ($XDG_RUNTIME_DIR/kivo, 0700, the user's own) and listens on a socket beside it; a later launch
// finds the lock taken, hands its kivo:// URLs (or, without any, a bare activate) to the running one
// over that socket and exits. The running one accepts connections only from processes of its own
// user. Without a usable runtime folder there is no hand-off and every launch runs on its own.
// The socket is a plain Unix one watched by the event loop, so that the program loads no network
// library for it. Main actor (Qt's GUI thread).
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
  struct Connection;
  void accept();
  void read(Connection& connection);
  void close(Connection& connection);

  int lock_ = -1;
  int listener_ = -1;
  std::string socketPath_;
  QSocketNotifier* listening_ = nullptr;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace kivo::kivo_desktop
