#include "KitMCP/MCPStdioTransport.hpp"

#include <signal.h>

#include <atomic>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "Platform/Foundation/LineCutter.hpp"
#include "Platform/Foundation/WriteAll.hpp"

namespace kivo::kit_mcp {

// What the reading thread touches, shared with it.
struct MCPStdioTransport::Reader {
  explicit Reader(std::function<void()> oversized) : onOversizedLine(std::move(oversized)) {}

  const std::function<void()> onOversizedLine;
  // Bytes after the last line feed are no message: the server ended in the middle of it.
  platform::foundation::LineCutter cutter{{maxLineBytes, platform::foundation::LineRules::Blank::empty,
                                           platform::foundation::LineRules::Oversized::stop,
                                           /*deliverLastLineAtEnd=*/false}};
  std::atomic<bool> ended{false};
  std::atomic<bool> stopping{false};

  // Hands on the messages `chunk` completes; false once reading is over.
  bool take(std::string_view chunk, const MessageHandler& onMessage, const ClosedHandler& onClosed) {
    for (auto& line : cutter.append(chunk)) {
      if (!line) {  // the last line the cutter gives
        if (onOversizedLine) onOversizedLine();
        close(onClosed, "The server sent a message line longer than " + std::to_string(maxLineBytes) + " bytes");
        return false;
      }
      onMessage(std::move(*line));
      if (stopping.load()) return false;  // closed, or let go, by the handler: nothing more is delivered
    }
    return true;
  }

  void close(const ClosedHandler& onClosed, std::string reason) {
    ended.store(true);
    onClosed(std::move(reason));
  }
};

MCPStdioTransport::MCPStdioTransport(int input, int output, std::function<void()> onOversizedLine)
    : output_(output), reader_(std::make_shared<Reader>(std::move(onOversizedLine))), input_(input, "kivo-mcp-stdio") {}

// The reading thread shares the reader, so a handler may let the transport go (its last owner)
// while the thread still runs in it.
MCPStdioTransport::~MCPStdioTransport() {
  reader_->stopping.store(true);
  input_.stop();
}

platform::async::Task<void> MCPStdioTransport::open(MessageHandler onMessage, ClosedHandler onClosed) {
  input_.start(
      [reader = reader_, onMessage = std::move(onMessage), onClosed](std::string_view chunk) {
        return reader->take(chunk, onMessage, onClosed);
      },
      [reader = reader_, onClosed] { reader->close(onClosed, "Connection closed"); });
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
  reader_->stopping.store(true);
  input_.stop();
  co_return;
}

}  // namespace kivo::kit_mcp
