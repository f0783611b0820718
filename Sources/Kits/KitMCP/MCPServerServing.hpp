#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KitMCP/MCPJSONValue.hpp"
#include "KitMCP/MCPServerConfig.hpp"
#include "KitMCP/MCPToolDescriptor.hpp"
#include "Platform/Async/Channel.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::kit_mcp {

// One configured server as its users drive it, so that another implementation can stand in for
// the real session. Implementations are shared objects; the tasks they return keep them alive.
class MCPServerServing {
 public:
  virtual ~MCPServerServing() = default;

  virtual platform::async::Task<bool> isConnected() = 0;
  // Fixed for the object's life.
  virtual const MCPServerConfig& config() const = 0;
  virtual platform::async::Task<void> connect() = 0;
  // Never fails; safe in any state, also twice.
  virtual platform::async::Task<void> disconnect() = 0;
  // Every tool across all pages, in server order, names unique.
  virtual platform::async::Task<std::vector<MCPToolDescriptor>> listTools() = 0;
  virtual platform::async::Task<MCPCallResult> callTool(std::string name,
                                                        std::map<std::string, MCPJSONValue> arguments) = 0;
  // A stream that yields the exit status of a process that ended without being asked, at most once,
  // and then finishes; absent when there is nothing to watch.
  virtual platform::async::Task<std::optional<platform::async::Channel<std::int32_t>>> unexpectedExits() = 0;
};

}  // namespace kivo::kit_mcp
