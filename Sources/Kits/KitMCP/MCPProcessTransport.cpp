#include "KitMCP/MCPProcessTransport.hpp"

#include <boost/url/parse.hpp>
#include <system_error>
#include <utility>

#include "KitMCP/MCPStdioTransport.hpp"
#include "KitMCP/MCPStreamableHTTPTransport.hpp"
#include "KitShell/PipedProcess.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_mcp {

using platform::log::pub;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.kit-mcp", "MCPProcessTransport");
  return instance;
}

}  // namespace

void ProcessDiagnosticBuffer::append(platform::foundation::ByteView bytes) {
  std::lock_guard guard(lock_);
  if (data_.size() >= limit) return;
  const std::size_t room = limit - data_.size();
  const auto text = platform::foundation::asText(bytes);
  data_.append(text.substr(0, std::min(room, text.size())));
}

std::optional<std::string> ProcessDiagnosticBuffer::text() const {
  std::lock_guard guard(lock_);
  if (data_.empty()) return std::nullopt;
  return platform::unicode::trimWhitespaceAndNewlines(platform::unicode::repairUTF8(data_));
}

MCPPreparedTransport MCPProcessTransport::prepare(const MCPServerConfig& config) {
  if (config.transport == MCPTransport::streamableHTTP) return makeStreamableHTTP(config);
  return launchStdio(config);
}

MCPPreparedTransport MCPProcessTransport::launchStdio(const MCPServerConfig& config) {
  auto buffer = std::make_shared<ProcessDiagnosticBuffer>();
  platform::async::Channel<std::int32_t> exits;
  kit_shell::PipedProcess::Launch launch;
  launch.executable = launcher;
  launch.arguments.push_back(config.command);
  launch.arguments.insert(launch.arguments.end(), config.arguments.begin(), config.arguments.end());
  launch.environmentOverrides = config.environment;
  launch.onStandardError = [buffer](platform::foundation::ByteView bytes) { buffer->append(bytes); };
  launch.onExit = [exits](std::int32_t status) {
    exits.yield(status);
    exits.finish();
  };
  std::shared_ptr<kit_shell::PipedProcess> process;
  try {
    process = kit_shell::PipedProcess::start(std::move(launch));
  } catch (const std::system_error& error) {
    throw MCPClientError::processSpawnFailed(config.command + ": " + error.code().message());
  }

  MCPPreparedTransport prepared;
  // A server that breaks the line framing is stopped: nothing it sends after can be trusted.
  std::weak_ptr<kit_shell::PipedProcess> weakProcess = process;
  auto stopOversized = [weakProcess, id = config.id] {
    logger().error("MCP 服务器 ", pub(id), " 发来的一行超过 ",
                   pub(static_cast<long long>(MCPStdioTransport::maxLineBytes)), " 字节，已停止该服务器");
    if (auto running = weakProcess.lock()) running->terminate();
  };
  auto transport = std::make_shared<MCPStdioTransport>(process->standardOutput(), process->standardInput(),
                                                       std::move(stopOversized));
  prepared.transport = transport;
  prepared.stopProcess = [process] { process->terminate(); };
  prepared.terminationStatus = [process] { return process->terminationStatus(); };
  prepared.processExit = exits;
  // A child that closed its output or stopped reading its input is usually ending: it gets a
  // moment to be reaped, which reads its standard error to the end.
  std::weak_ptr<MCPStdioTransport> weakTransport = transport;
  prepared.diagnosticOutput = [buffer, process, weakTransport] {
    if (auto stdio = weakTransport.lock(); stdio && stdio->serverWentAway()) {
      process->waitForExit(std::chrono::milliseconds(300));
    }
    return buffer->text();
  };
  prepared.cleanup = [process] { process->closePipes(); };
  return prepared;
}

MCPPreparedTransport MCPProcessTransport::makeStreamableHTTP(const MCPServerConfig& config) {
  static constexpr const char* unusable = "streamableHTTP requires a non-empty url";
  if (!config.url || config.url->empty()) throw MCPClientError::invalidConfiguration(unusable);
  const auto parsed = boost::urls::parse_absolute_uri(*config.url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") || parsed->encoded_host().empty()) {
    throw MCPClientError::invalidConfiguration(unusable);
  }
  MCPPreparedTransport prepared;
  prepared.transport = std::make_shared<MCPStreamableHTTPTransport>(*config.url);
  return prepared;
}

}  // namespace kivo::kit_mcp
