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
#include <system_error>
#include <thread>
#include <utility>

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
    std::string pending;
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
      // Only the new bytes are searched: the unfinished line before them holds no line feed.
      const std::size_t searched = pending.size();
      pending.append(buffer, static_cast<std::size_t>(count));
      std::size_t start = 0;
      bool oversized = false;
      for (auto end = pending.find('\n', searched); end != std::string::npos; end = pending.find('\n', start)) {
        if (end - start > maxLineBytes) {
          oversized = true;  // a whole line can arrive in one read as well as an endless one over many
          break;
        }
        // A read that ends with the end of its only line hands the buffer over instead of a copy.
        const bool whole = start == 0 && end + 1 == pending.size();
        std::string line = whole ? std::exchange(pending, std::string()) : pending.substr(start, end - start);
        if (whole) line.pop_back();
        start = whole ? 0 : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) onMessage(std::move(line));
        if (stopping.load()) return;  // closed, or let go, by the handler: nothing more is delivered
      }
      if (!oversized) pending.erase(0, start);
      if (oversized || pending.size() > maxLineBytes) {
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
