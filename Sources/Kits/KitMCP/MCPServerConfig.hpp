#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_mcp {

// How a server is reached.
enum class MCPTransport { stdio, streamableHTTP };

std::string toString(MCPTransport transport);
// Nothing for any text but "stdio" and "streamableHTTP".
std::optional<MCPTransport> transportFromString(std::string_view rawValue);

// One configured MCP server. The record checks nothing by itself: what a transport uses of it, and
// which combinations it refuses, is up to the transport.
struct MCPServerConfig {
  std::string id;
  std::string name;
  std::string command;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  MCPTransport transport = MCPTransport::stdio;
  std::optional<std::string> url;
  bool autoStart = false;
  bool enabled = false;

  friend bool operator==(const MCPServerConfig&, const MCPServerConfig&) = default;

  // The same offered server: equal command and equal arguments in order; nothing else counts.
  bool offersSameServer(const MCPServerConfig& other) const {
    return command == other.command && arguments == other.arguments;
  }
};

std::size_t hashValue(const MCPServerConfig& config) noexcept;

// JSON object with the nine field names as keys; "url" is written only when present. Reading
// requires every key but "url" with a value of its type ("url" may be missing or null), refuses any
// transport but the two raw values and ignores unknown keys. Fails with platform::json::JsonError.
void to_json(nlohmann::json& value, const MCPServerConfig& config);
void from_json(const nlohmann::json& value, MCPServerConfig& config);

// The built-in templates, each made once per process with a fresh upper-case UUID as its id.
struct MCPServerTemplate {
  MCPServerTemplate() = delete;
  static MCPServerConfig xcode();
  static MCPServerConfig github();
  // The container image the GitHub template runs.
  static constexpr std::string_view githubImage = "ghcr.io/github/github-mcp-server";
};

// The errors of the MCP client side; what() is describeMCPError's text.
class MCPClientError : public std::exception {
 public:
  enum class Kind { invalidConfiguration, processSpawnFailed, serverTerminated, transport, notConnected };

  static MCPClientError invalidConfiguration(std::string message);
  static MCPClientError processSpawnFailed(std::string message);
  static MCPClientError serverTerminated(std::int32_t status);
  static MCPClientError transport(std::string message);
  static MCPClientError notConnected();

  Kind kind() const noexcept { return kind_; }
  // The message of the three text cases; empty otherwise.
  const std::string& message() const noexcept { return message_; }
  // The exit status of serverTerminated; 0 otherwise.
  std::int32_t status() const noexcept { return status_; }

  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const MCPClientError& a, const MCPClientError& b) noexcept {
    return a.kind_ == b.kind_ && a.message_ == b.message_ && a.status_ == b.status_;
  }

 private:
  MCPClientError(Kind kind, std::string message, std::int32_t status);

  Kind kind_;
  std::string message_;
  std::int32_t status_;
  std::string description_;
};

// The user-facing text of an error: the case text of an MCPClientError, else the error's own
// description.
std::string describeMCPError(const std::exception_ptr& error);

}  // namespace kivo::kit_mcp

template <>
struct std::hash<kivo::kit_mcp::MCPServerConfig> {
  std::size_t operator()(const kivo::kit_mcp::MCPServerConfig& config) const noexcept {
    return kivo::kit_mcp::hashValue(config);
  }
};
