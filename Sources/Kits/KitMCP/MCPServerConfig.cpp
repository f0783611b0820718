/*
 * Turns server records into JSON and back, hashes them for use as unordered keys, builds the two
 * ready-made records and words the client side's errors. The transport's text form ties writing
 * and reading together: what toString writes, transportFromString must accept, or a saved record
 * no longer loads. An error composes its text once, when it is made, and describeMCPError later
 * picks that text out of an exception of unknown type. The functions share no changing state; the
 * templates are fixed after their first use.
 */
#include "KitMCP/MCPServerConfig.hpp"

#include <functional>
#include <utility>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_mcp {

namespace json = platform::json;

std::string toString(MCPTransport transport) {
  return transport == MCPTransport::streamableHTTP ? "streamableHTTP" : "stdio";
}

// The match is exact and case-sensitive, so "Stdio" gives nothing, which from_json turns into a
// JsonError.
std::optional<MCPTransport> transportFromString(std::string_view rawValue) {
  if (rawValue == "stdio") return MCPTransport::stdio;
  if (rawValue == "streamableHTTP") return MCPTransport::streamableHTTP;
  return std::nullopt;
}

namespace {

// The shifts of the running seed make the result depend on order: feeding "a" then "b" generally
// differs from "b" then "a".
void combine(std::size_t& seed, std::size_t value) noexcept {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// Must feed in nothing that operator== ignores, or equal records could hash differently and be
// lost in unordered containers. Leaving a field out would merely cost collisions.
std::size_t hashValue(const MCPServerConfig& config) noexcept {
  const std::hash<std::string> text;
  std::size_t seed = 0;
  combine(seed, text(config.id));
  combine(seed, text(config.name));
  combine(seed, text(config.command));
  // The count marks where the arguments end. Without it, the arguments {"a", "b"} with no
  // environment and no arguments with the environment {"a": "b"} would feed in the same sequence.
  combine(seed, config.arguments.size());
  for (const auto& argument : config.arguments) combine(seed, text(argument));
  // std::map iterates in key order, so equal maps hash alike.
  for (const auto& [key, value] : config.environment) {
    combine(seed, text(key));
    combine(seed, text(value));
  }
  combine(seed, static_cast<std::size_t>(config.transport));
  // The added 1 keeps a present url whose text hashes to 0 apart from an absent one.
  combine(seed, config.url ? text(*config.url) + 1 : 0);
  combine(seed, config.autoStart ? 1 : 0);
  combine(seed, config.enabled ? 1 : 0);
  return seed;
}

// Empty arguments and an empty environment are still written, as [] and {}, because from_json
// requires both keys.
void to_json(nlohmann::json& value, const MCPServerConfig& config) {
  value = nlohmann::json::object();
  value["id"] = config.id;
  value["name"] = config.name;
  value["command"] = config.command;
  value["arguments"] = config.arguments;
  value["environment"] = config.environment;
  value["transport"] = toString(config.transport);
  json::setOptional(value, "url", config.url);
  value["autoStart"] = config.autoStart;
  value["enabled"] = config.enabled;
}

void from_json(const nlohmann::json& value, MCPServerConfig& config) {
  // Fields are read into a local record, so a failure halfway leaves the caller's `config` as it
  // was.
  MCPServerConfig read;
  read.id = json::require<std::string>(value, "id");
  read.name = json::require<std::string>(value, "name");
  read.command = json::require<std::string>(value, "command");
  read.arguments = json::require<std::vector<std::string>>(value, "arguments");
  read.environment = json::require<std::map<std::string, std::string>>(value, "environment");
  const auto transport = json::require<std::string>(value, "transport");
  const auto parsed = transportFromString(transport);
  if (!parsed) {
    throw json::JsonError(json::JsonError::Kind::invalidValue, "unknown transport \"" + transport + "\"", "transport");
  }
  read.transport = *parsed;
  read.url = json::getOptional<std::string>(value, "url");
  read.autoStart = json::require<bool>(value, "autoStart");
  read.enabled = json::require<bool>(value, "enabled");
  config = std::move(read);
}

MCPServerConfig MCPServerTemplate::xcode() {
  // Made at the first call and kept, so repeated calls give the same id within a process and
  // another one after a restart. The caller gets a copy it may edit.
  static const MCPServerConfig made{
      .id = platform::foundation::UUID::random().uuidString(),
      .name = "Xcode (native)",
      .command = "xcrun",
      .arguments = {"mcpbridge"},
      .environment = {},
      .transport = MCPTransport::stdio,
      .url = std::nullopt,
      .autoStart = false,
      .enabled = true,
  };
  return made;
}

MCPServerConfig MCPServerTemplate::github() {
  // For docker, "-e" with a bare name passes on the variable from docker's own environment, so the
  // name must be the same in `arguments` and in `environment`. The "-i" keeps standard input open,
  // which the stdio transport needs.
  static const MCPServerConfig made{
      .id = platform::foundation::UUID::random().uuidString(),
      .name = "GitHub (official)",
      .command = "docker",
      .arguments = {"run", "-i", "--rm", "-e", "GITHUB_PERSONAL_ACCESS_TOKEN", std::string(githubImage)},
      .environment = {{"GITHUB_PERSONAL_ACCESS_TOKEN", ""}},
      .transport = MCPTransport::stdio,
      .url = std::nullopt,
      .autoStart = false,
      .enabled = true,
  };
  return made;
}

namespace {

// Just serverTerminated uses `status`, and notConnected leaves the switch for the final return.
std::string caseText(MCPClientError::Kind kind, const std::string& message, std::int32_t status) {
  switch (kind) {
    case MCPClientError::Kind::invalidConfiguration:
      return "配置无效：" + message;
    case MCPClientError::Kind::processSpawnFailed:
      return "进程启动失败：" + message;
    case MCPClientError::Kind::serverTerminated:
      return "服务器进程已退出（码 " + std::to_string(status) + "）";
    case MCPClientError::Kind::transport:
      return "传输错误：" + message;
    case MCPClientError::Kind::notConnected:
      break;
  }
  return "服务器未连接";
}

}  // namespace

// The text is built from the members, since `message` has been moved from by then. This relies on
// description_ being declared after the other three.
MCPClientError::MCPClientError(Kind kind, std::string message, std::int32_t status)
    : kind_(kind), message_(std::move(message)), status_(status), description_(caseText(kind_, message_, status_)) {}

MCPClientError MCPClientError::invalidConfiguration(std::string message) {
  return MCPClientError(Kind::invalidConfiguration, std::move(message), 0);
}
MCPClientError MCPClientError::processSpawnFailed(std::string message) {
  return MCPClientError(Kind::processSpawnFailed, std::move(message), 0);
}
MCPClientError MCPClientError::serverTerminated(std::int32_t status) {
  return MCPClientError(Kind::serverTerminated, {}, status);
}
MCPClientError MCPClientError::transport(std::string message) {
  return MCPClientError(Kind::transport, std::move(message), 0);
}
MCPClientError MCPClientError::notConnected() { return MCPClientError(Kind::notConnected, {}, 0); }

// A null pointer gives an empty text. An exception of another type is swallowed by the second
// handler and worded below.
std::string describeMCPError(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const MCPClientError& failure) {
    return failure.description();
  } catch (...) {
  }
  return platform::async::errorMessage(error).value_or("Unknown error");
}

}  // namespace kivo::kit_mcp
