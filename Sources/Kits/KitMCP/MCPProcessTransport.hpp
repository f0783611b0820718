#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "KitMCP/MCPClientTransport.hpp"
#include "KitMCP/MCPServerConfig.hpp"
#include "Platform/Async/Channel.hpp"
#include "Platform/Foundation/Bytes.hpp"

namespace kivo::kit_mcp {

// A transport ready for one connection, with the hooks through which its owner stops the server's
// process, asks whether it ended, waits for its exit, reads its standard error and releases its
// pipes. Copies share what is inside. The hooks may be called from any thread; Streamable HTTP has
// none of them.
struct MCPPreparedTransport {
  std::shared_ptr<MCPClientTransport> transport;
  std::function<void()> stopProcess;
  std::function<std::optional<std::int32_t>()> terminationStatus;
  // The exit status, once; then finished.
  std::optional<platform::async::Channel<std::int32_t>> processExit;
  std::function<std::optional<std::string>()> diagnosticOutput;
  std::function<void()> cleanup;
};

// The beginning of a child's standard error, up to `limit` bytes; later bytes are dropped.
class ProcessDiagnosticBuffer {
 public:
  static constexpr std::size_t limit = 65536;

  void append(platform::foundation::ByteView bytes);
  // Absent when nothing was kept; else the bytes as UTF-8 (ill-formed sequences as U+FFFD), trimmed
  // of white space and line breaks (possibly empty).
  std::optional<std::string> text() const;

 private:
  mutable std::mutex lock_;
  std::string data_;
};

struct MCPProcessTransport {
  MCPProcessTransport() = delete;

  static constexpr const char* launcher = "/usr/bin/env";

  // Streamable HTTP for `streamableHTTP` entries, a child over stdio for every other.
  static MCPPreparedTransport prepare(const MCPServerConfig& config);
  // Starts `/usr/bin/env <command> <arguments…>` with three pipes; the entry's environment pairs are
  // written over the agent's environment (none: inherited unchanged). Fails with processSpawnFailed.
  static MCPPreparedTransport launchStdio(const MCPServerConfig& config);
  // Fails with invalidConfiguration when the url is absent or not a URL; opens no connection.
  static MCPPreparedTransport makeStreamableHTTP(const MCPServerConfig& config);
};

}  // namespace kivo::kit_mcp
