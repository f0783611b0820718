#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include "KitMCP/MCPClientTransport.hpp"
#include "Platform/Foundation/DescriptorReader.hpp"

namespace kivo::kit_mcp {

// Newline-delimited JSON-RPC over two descriptors (the server's standard output and input), which
// stay owned by the caller: `close` stops reading but closes neither. A message is a line up to its
// line feed, less one trailing carriage return; empty lines are skipped, and bytes after the last
// line feed at end of input are no message. A line may be at most `maxLineBytes` long (as the
// agent's own protocol lines; its carriage return not counted): a server that sends a longer one
// has broken the framing, so reading stops as soon as the line passes the limit, the messages
// before it delivered, `onOversizedLine` runs once (its owner stops the server) and the connection
// is reported closed with the reason.
class MCPStdioTransport final : public MCPClientTransport {
 public:
  static constexpr std::size_t maxLineBytes = 64 * 1024 * 1024;

  MCPStdioTransport(int input, int output, std::function<void()> onOversizedLine = nullptr);
  ~MCPStdioTransport() override;

  platform::async::Task<void> open(MessageHandler onMessage, ClosedHandler onClosed) override;
  platform::async::Task<void> send(std::string message) override;
  platform::async::Task<void> close() override;

  // True once the server closed its output or stopped reading its input (it is usually ending
  // then).
  bool serverWentAway() const noexcept;

  struct Reader;

 private:
  int output_;
  std::atomic<bool> writeFailed_{false};
  std::shared_ptr<Reader> reader_;
  platform::foundation::DescriptorReader input_;
};

}  // namespace kivo::kit_mcp
