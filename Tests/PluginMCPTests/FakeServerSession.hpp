#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KitMCP/MCPServerServing.hpp"
#include "Platform/Async/Continuation.hpp"

namespace kivo::plugin_mcp::test_support {

// A session whose connect may be held until the test releases it, and whose answers and exits
// the test sets.
class FakeServerSession final : public kit_mcp::MCPServerServing,
                                public std::enable_shared_from_this<FakeServerSession> {
 public:
  explicit FakeServerSession(kit_mcp::MCPServerConfig config) : config_(std::move(config)) {}

  platform::async::Task<bool> isConnected() override { co_return connected; }
  const kit_mcp::MCPServerConfig& config() const override { return config_; }
  platform::async::Task<void> connect() override {
    auto self = shared_from_this();
    ++connects;
    if (holdConnect) {
      co_await platform::async::withContinuation<void>(
          [this](platform::async::Continuation<void> continuation) { release = continuation; });
    }
    if (connectError) std::rethrow_exception(connectError);
    connected = true;
    exits.emplace();
  }
  platform::async::Task<void> disconnect() override {
    ++disconnects;
    connected = false;
    if (exits) exits->finish();
    exits.reset();
    co_return;
  }
  platform::async::Task<std::vector<kit_mcp::MCPToolDescriptor>> listTools() override { co_return tools; }
  platform::async::Task<kit_mcp::MCPCallResult> callTool(
      std::string name, std::map<std::string, kit_mcp::MCPJSONValue> arguments) override {
    calls.emplace_back(std::move(name), std::move(arguments));
    if (callError) std::rethrow_exception(callError);
    co_return callResult;
  }
  platform::async::Task<std::optional<platform::async::Channel<std::int32_t>>> unexpectedExits() override {
    co_return exits;
  }

  void exit(std::int32_t status) {
    connected = false;
    if (exits) {
      exits->yield(status);
      exits->finish();
    }
  }

  kit_mcp::MCPServerConfig config_;
  bool connected = false;
  bool holdConnect = false;
  std::optional<platform::async::Continuation<void>> release;
  std::exception_ptr connectError;
  std::exception_ptr callError;
  kit_mcp::MCPCallResult callResult;
  std::vector<kit_mcp::MCPToolDescriptor> tools;
  std::vector<std::pair<std::string, std::map<std::string, kit_mcp::MCPJSONValue>>> calls;
  std::optional<platform::async::Channel<std::int32_t>> exits;
  int connects = 0;
  int disconnects = 0;
};

inline kit_mcp::MCPToolDescriptor tool(std::string name, std::optional<bool> readOnly = std::nullopt,
                                       std::optional<bool> destructive = std::nullopt,
                                       std::optional<std::string> description = std::nullopt) {
  return kit_mcp::MCPToolDescriptor(std::move(name), std::nullopt, std::move(description),
                                    R"({"properties":{"path":{"type":"string"}},"type":"object"})", readOnly,
                                    destructive, std::nullopt, std::nullopt);
}

}  // namespace kivo::plugin_mcp::test_support
