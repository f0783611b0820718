#include "KitMCP/MCPStdioTransport.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/Foundation/LineCutter.hpp"
#include "Platform/Foundation/WriteAll.hpp"

namespace kivo::kit_mcp {

struct MCPStdioTransport::Reader {
  int input;
  std::function<void()> onOversizedLine;
  int wake = ::eventfd(0, EFD_CLOEXEC);
  std::atomic<bool> ended{false};
  std::atomic<bool> stopping{false};
  std::thread thread;

  Reader(int fd, std::function<void()> oversized) : input(fd), onOversizedLine(std::move(oversized)) {}
  ~Reader() {
    stop();
    if (wake >= 0) ::close(wake);
  }

  void stop() {
    stopping.store(true);
    const std::uint64_t one = 1;
    if (wake >= 0) (void)::write(wake, &one, sizeof one);
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // closed from inside a handler: the thread ends once the handler returns
    } else {
      thread.join();
    }
  }

  void run(const MessageHandler& onMessage, const ClosedHandler& onClosed) {
    // Bytes after the last line feed are no message: the server ended in the middle of it.
    platform::foundation::LineCutter cutter({maxLineBytes, platform::foundation::LineRules::Blank::empty,
                                             platform::foundation::LineRules::Oversized::stop,
                                             /*deliverLastLineAtEnd=*/false});
    char buffer[65536];
    std::string reason = "Connection closed";
    for (;;) {
      pollfd descriptors[2] = {{input, POLLIN, 0}, {wake, POLLIN, 0}};
      const int ready = ::poll(descriptors, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || descriptors[1].revents != 0) return;  // closed by us: nothing to report
      const ssize_t count = ::read(input, buffer, sizeof buffer);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (count <= 0) break;
      bool oversized = false;
      for (auto& line : cutter.append(std::string_view(buffer, static_cast<std::size_t>(count)))) {
        if (!line) {
          oversized = true;  // the last line the cutter gives
          break;
        }
        onMessage(std::move(*line));
        if (stopping.load()) return;  // closed, or let go, by the handler: nothing more is delivered
      }
      if (oversized) {
        reason = "The server sent a message line longer than " + std::to_string(maxLineBytes) + " bytes";
        if (onOversizedLine) onOversizedLine();
        break;
      }
    }
    ended.store(true);
    onClosed(reason);
  }
};

MCPStdioTransport::MCPStdioTransport(int input, int output, std::function<void()> onOversizedLine)
    : output_(output), reader_(std::make_shared<Reader>(input, std::move(onOversizedLine))) {}

// The reading thread shares the reader, so a handler may let the transport go (its last owner)
// while the thread still runs in it.
MCPStdioTransport::~MCPStdioTransport() { reader_->stop(); }

platform::async::Task<void> MCPStdioTransport::open(MessageHandler onMessage, ClosedHandler onClosed) {
  reader_->thread = std::thread(
      [reader = reader_, onMessage = std::move(onMessage), onClosed = std::move(onClosed)] { reader->run(onMessage, onClosed); });
  co_return;
}

platform::async::Task<void> MCPStdioTransport::send(std::string message) {
  // A server that went away must surface as a failed write, never end this process.
  static const bool ignoresBrokenPipes = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignoresBrokenPipes;
  message.push_back('\n');
  if (const int failure = platform::foundation::writeAll(output_, message); failure != 0) {
    writeFailed_.store(true);
    throw std::system_error(failure, std::system_category(), "Failed to write to the server");
  }
  co_return;
}

bool MCPStdioTransport::serverWentAway() const noexcept { return reader_->ended.load() || writeFailed_.load(); }

platform::async::Task<void> MCPStdioTransport::close() {
  reader_->stop();
  co_return;
}

}  // namespace kivo::kit_mcp
