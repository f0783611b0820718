#include "kivo-desktop/SingleInstance.hpp"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

bool peerIsThisUser(int descriptor) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == ::getuid();
}

// The socket's address, or none when the path does not fit one.
std::optional<sockaddr_un> addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

void setTimeout(int descriptor, int option, int milliseconds) {
  const timeval limit{.tv_sec = milliseconds / 1000, .tv_usec = (milliseconds % 1000) * 1000};
  (void)::setsockopt(descriptor, SOL_SOCKET, option, &limit, sizeof limit);
}

// Listens on `path` (a stale socket there is replaced), the socket only the user may use; the
// descriptor, or -1 with errno set.
int listenAt(const std::string& path) {
  const auto address = addressOf(path);
  if (!address) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) return -1;
  ::unlink(path.c_str());  // left by an instance that did not end cleanly
  if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(path.c_str(), S_IRWXU) != 0 || ::listen(descriptor, 50) != 0) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return -1;
  }
  return descriptor;
}

// Connects to the running instance and writes `message` whole; false when it cannot be reached
// or does not take the message within the limits.
bool sendTo(const std::string& path, const QByteArray& message) {
  const auto address = addressOf(path);
  if (!address) return false;
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return false;
  setTimeout(descriptor, SO_SNDTIMEO, 500);
  bool written = false;
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    setTimeout(descriptor, SO_SNDTIMEO, 2000);
    qsizetype sent = 0;
    while (sent < message.size()) {
      const ssize_t n = ::send(descriptor, message.constData() + sent, std::size_t(message.size() - sent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sent += n;
    }
    written = sent == message.size();
  }
  ::close(descriptor);
  return written;
}

}  // namespace

// One accepted connection of a later launch: what it said so far.
struct SingleInstance::Connection {
  int descriptor = -1;
  QSocketNotifier* readable = nullptr;
  QByteArray buffer;
};

SingleInstance::Role SingleInstance::claim(const QStringList& urls, std::unique_ptr<SingleInstance>& primary) {
  const auto folder = privateFolder();
  if (!folder) {
    instanceLog().error("No private runtime folder ($XDG_RUNTIME_DIR): this launch runs on its own");
    return Role::standalone;
  }
  const std::string socketPath = *folder + "/desktop.socket";
  const int lock = ::open((*folder + "/desktop.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
    auto instance = std::unique_ptr<SingleInstance>(new SingleInstance);
    instance->lock_ = lock;
    instance->listener_ = listenAt(socketPath);
    if (instance->listener_ < 0) {
      instanceLog().error("Cannot listen for later launches: ", platform::log::pub(std::string(std::strerror(errno))));
    } else {
      instance->socketPath_ = socketPath;
      instance->listening_ = new QSocketNotifier(qintptr(instance->listener_), QSocketNotifier::Read, instance.get());
      QObject::connect(instance->listening_, &QSocketNotifier::activated, instance.get(), [self = instance.get()] { self->accept(); });
    }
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
    if (sendTo(socketPath, message)) return Role::handedOver;
    ::usleep(100 * 1000);
  }
  instanceLog().error("The running instance did not answer: this launch runs on its own");
  return Role::standalone;
}

void SingleInstance::accept() {
  for (;;) {
    const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (descriptor < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // none left (EAGAIN), or out of descriptors for now: the next activation tries again
    }
    if (!peerIsThisUser(descriptor)) {
      instanceLog().error("Refused a hand-off from another user");
      ::close(descriptor);
      continue;
    }
    auto connection = std::make_unique<Connection>();
    connection->descriptor = descriptor;
    connection->readable = new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Read, this);
    QObject::connect(connection->readable, &QSocketNotifier::activated, this, [this, target = connection.get()] { read(*target); });
    connections_.push_back(std::move(connection));
  }
}

void SingleInstance::read(Connection& connection) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(connection.descriptor, chunk, sizeof chunk);
    if (n > 0) {
      connection.buffer.append(chunk, qsizetype(n));
      if (connection.buffer.size() > maximumMessageBytes) {
        close(connection);  // nothing of it is taken
        return;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest is still coming
    break;  // the later launch is done (or its connection failed): what it said counts
  }
  const QByteArray message = std::move(connection.buffer);
  close(connection);
  if (message.isEmpty()) return;
  QStringList urls;
  bool activate = false;
  for (const QByteArray& line : message.split('\n')) {
    if (line == "activate") activate = true;
    else if (line.startsWith("open\t")) urls << QString::fromUtf8(line.mid(5));
  }
  instanceLog().info("A later launch handed over ", platform::log::pub(urls.size()), " URL(s)",
                     platform::log::pub(activate ? " and an activate" : ""));
  if ((activate || !urls.isEmpty()) && onHandOver) onHandOver(urls);
}

void SingleInstance::close(Connection& connection) {
  // Called from the notifier's own signal: it is deleted once that has returned.
  connection.readable->setEnabled(false);
  connection.readable->deleteLater();
  ::close(connection.descriptor);
  std::erase_if(connections_, [&connection](const auto& kept) { return kept.get() == &connection; });
}

void SingleInstance::release() {
  while (!connections_.empty()) close(*connections_.back());
  if (listening_) {
    listening_->setEnabled(false);
    listening_->deleteLater();
    listening_ = nullptr;
  }
  if (listener_ >= 0) {
    ::close(listener_);
    listener_ = -1;
    ::unlink(socketPath_.c_str());
  }
  if (lock_ >= 0) {
    ::close(lock_);  // closing the descriptor gives the lock up
    lock_ = -1;
  }
}

SingleInstance::~SingleInstance() { release(); }

}  // namespace kivo::kivo_desktop
