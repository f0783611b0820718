#include "kivo-desktop/SingleInstance.hpp"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Platform/Log/Logger.hpp"

namespace kivo::kivo_desktop {

namespace {

// A later launch says at most this much; more is not from us.
constexpr qint64 maximumMessageBytes = 64 * 1024;
constexpr int handOverTimeoutMs = 5000;

const platform::log::Logger& instanceLog() {
  static const platform::log::Logger logger("com.vorlane.kivo", "instance");
  return logger;
}

// $XDG_RUNTIME_DIR/kivo, made 0700 when missing; none unless it is a real folder of this user that
// nobody else can enter.
std::optional<std::string> privateFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return std::nullopt;
  const std::string folder = std::string(runtime) + "/kivo";
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0)
    return std::nullopt;
  return folder;
}

bool peerIsThisUser(qintptr descriptor) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == ::getuid();
}

}  // namespace

SingleInstance::Role SingleInstance::claim(const QStringList& urls, std::unique_ptr<SingleInstance>& primary) {
  const auto folder = privateFolder();
  if (!folder) {
    instanceLog().error("No private runtime folder ($XDG_RUNTIME_DIR): this launch runs on its own");
    return Role::standalone;
  }
  const QString socketPath = QString::fromStdString(*folder + "/desktop.socket");
  const int lock = ::open((*folder + "/desktop.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
    auto instance = std::unique_ptr<SingleInstance>(new SingleInstance);
    instance->lock_ = lock;
    instance->server_ = new QLocalServer(instance.get());
    instance->server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);  // left by an instance that did not end cleanly
    if (!instance->server_->listen(socketPath)) {
      instanceLog().error("Cannot listen for later launches: ", platform::log::pub(instance->server_->errorString().toStdString()));
    }
    QObject::connect(instance->server_, &QLocalServer::newConnection, instance.get(), [self = instance.get()] { self->accept(); });
    primary = std::move(instance);
    return Role::primary;
  }
  if (lock >= 0) ::close(lock);

  // The running instance may still be starting: try until it listens.
  QByteArray message;
  for (const QString& url : urls) {
    if (url.contains('\n') || url.contains('\r')) continue;
    message += "open\t" + url.toUtf8() + '\n';
  }
  if (message.isEmpty()) message = "activate\n";
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < handOverTimeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(500)) {
      socket.write(message);
      const bool written = socket.waitForBytesWritten(2000);
      socket.disconnectFromServer();
      if (written) return Role::handedOver;
    }
    ::usleep(100 * 1000);
  }
  instanceLog().error("The running instance did not answer: this launch runs on its own");
  return Role::standalone;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!peerIsThisUser(socket->socketDescriptor())) {
      instanceLog().error("Refused a hand-off from another user");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
      *buffer += socket->readAll();
      if (buffer->size() > maximumMessageBytes) {
        buffer->clear();
        socket->abort();
      }
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
      *buffer += socket->readAll();
      socket->deleteLater();
      if (buffer->isEmpty() || buffer->size() > maximumMessageBytes) return;
      QStringList urls;
      bool activate = false;
      for (const QByteArray& line : buffer->split('\n')) {
        if (line == "activate") activate = true;
        else if (line.startsWith("open\t")) urls << QString::fromUtf8(line.mid(5));
      }
      instanceLog().info("A later launch handed over ", platform::log::pub(urls.size()), " URL(s)",
                        platform::log::pub(activate ? " and an activate" : ""));
      if ((activate || !urls.isEmpty()) && onHandOver) onHandOver(urls);
    });
  }
}

void SingleInstance::release() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  if (lock_ >= 0) {
    ::close(lock_);  // closing the descriptor gives the lock up
    lock_ = -1;
  }
}

SingleInstance::~SingleInstance() { release(); }

}  // namespace kivo::kivo_desktop
