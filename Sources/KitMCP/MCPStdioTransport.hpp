#pragma once

#include <atomic>
#include <memory>

#include "KitMCP/MCPClientTransport.hpp"

namespace kivo::kit_mcp {

// Newline-delimited JSON-RPC over two descriptors (the server's standard output and input), which
// stay owned by the caller: `close` stops reading but closes neither.
class MCPStdioTransport final : public MCPClientTransport {
 public:
  MCPStdioTransport(int input, int output);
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
};

}  // namespace kivo::kit_mcp
