/*
 * Runs one server's connection from launch to teardown and turns protocol answers into tool
 * descriptors and call results. connect prepares the transport, performs the handshake and starts
 * a task that watches for the process's exit; listTools and callTool then get the client through
 * requireClient, which refuses once the connection or the process is gone. disconnect may run
 * while connect is suspended, so it raises the generation first, and connect compares it
 * afterwards. Members can change across each suspension, which is why the coroutines work on local
 * copies.
 */
#include "KitMCP/MCPServerSession.hpp"

#include <set>
#include <utility>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::kit_mcp {

namespace async = platform::async;
using nlohmann::json;
using platform::log::pub;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.kit-mcp", "MCPServerSession");
  return instance;
}

}  // namespace

// The session must be owned by a shared_ptr, as here: its coroutines call shared_from_this, which
// throws for an object without such an owner.
std::shared_ptr<MCPServerSession> MCPServerSession::make(MCPServerConfig config, Prepare prepare,
                                                         MCPClient::Limits limits) {
  return std::make_shared<MCPServerSession>(std::move(config), std::move(prepare), limits);
}

MCPServerSession::MCPServerSession(MCPServerConfig config, Prepare prepare, MCPClient::Limits limits)
    : config_(std::move(config)),
      prepare_(prepare ? std::move(prepare) : Prepare(&MCPProcessTransport::prepare)),
      limits_(limits) {}

async::Task<bool> MCPServerSession::isConnected() {
  // Held in the coroutine's frame, so the session outlives the task even if the caller drops it.
  auto self = shared_from_this();
  co_return isConnected_;
}

// Needs prepared_ still in place for the diagnostics. With "Connection closed" and "boom" on
// standard error the text is "Connection closed", a blank line, "stderr:" and "boom".
std::string MCPServerSession::failureText(const std::exception_ptr& error) const {
  std::string text = async::errorMessage(error).value_or("Unknown error");
  if (prepared_ && prepared_->diagnosticOutput) {
    if (auto diagnostics = prepared_->diagnosticOutput(); diagnostics && !diagnostics->empty()) {
      text += "\n\nstderr:\n" + *diagnostics;
    }
  }
  return text;
}

async::Task<void> MCPServerSession::connect() {
  auto self = shared_from_this();
  if (isConnected_) co_return;
  prepared_ = prepare_(config_);  // its failure passes on unchanged
  stoppingIntentionally_ = false;
  // Taken before the first suspension. If it is 0 here and a disconnect runs during the handshake,
  // the member is 1 afterwards and the comparison below gives the attempt up.
  const auto generation = connectionGeneration_;
  auto client = MCPClient::make(clientName, clientVersion, limits_);
  auto transport = prepared_->transport;
  connecting_ = client;
  std::exception_ptr failure;
  try {
    co_await client->connect(transport);
  } catch (...) {
    failure = std::current_exception();
  }
  // A disconnect may have taken this client out meanwhile and a later connect put its own there,
  // which must stay.
  if (connecting_ == client) connecting_.reset();
  if (failure) {
    if (!prepared_) throw MCPClientError::notConnected();  // a disconnect released everything meanwhile
    // The standard error is read first: releasing the pipes ends its reading.
    const std::string text = failureText(failure);
    const MCPPreparedTransport prepared = *prepared_;
    if (prepared.stopProcess) prepared.stopProcess();
    if (prepared.cleanup) prepared.cleanup();
    prepared_.reset();
    throw MCPClientError::transport(text);
  }
  // The handshake succeeded, but a disconnect came in between and has already run the hooks, so
  // the client is closed and the session stays unconnected.
  if (connectionGeneration_ != generation) {
    co_await client->disconnect();
    throw MCPClientError::notConnected();
  }
  client_ = std::move(client);
  isConnected_ = true;
  startExitMonitor();
}

async::Task<void> MCPServerSession::disconnect() {
  auto self = shared_from_this();
  // The generation and the flag change before anything suspends, so that a connect resuming
  // meanwhile sees it was overtaken and the exit caused by stopProcess is not reported as
  // unexpected.
  ++connectionGeneration_;
  stoppingIntentionally_ = true;
  // Taking the pointer out before waiting keeps a second disconnect from closing the same attempt
  // again.
  if (auto attempt = std::exchange(connecting_, nullptr)) co_await attempt->disconnect();
  if (auto client = client_) co_await client->disconnect();
  client_.reset();
  if (prepared_) {
    const MCPPreparedTransport prepared = *prepared_;
    if (prepared.stopProcess) prepared.stopProcess();
    if (prepared.cleanup) prepared.cleanup();
  }
  prepared_.reset();
  isConnected_ = false;
  if (exitMonitor_) exitMonitor_->cancel();
  exitMonitor_.reset();
  // Finishing the stream releases whoever still waits on it for an exit.
  if (unexpectedExitStream_) unexpectedExitStream_->finish();
  unexpectedExitStream_.reset();
}

// Absent before a connection is made, after a disconnect, and for a transport without processExit.
async::Task<std::optional<async::Channel<std::int32_t>>> MCPServerSession::unexpectedExits() {
  auto self = shared_from_this();
  co_return unexpectedExitStream_;
}

void MCPServerSession::startExitMonitor() {
  if (!prepared_ || !prepared_->processExit) return;
  if (unexpectedExitStream_) return;
  unexpectedExitStream_.emplace();
  // The task gets a weak pointer, so watching does not keep the session alive.
  exitMonitor_ = async::spawnOn(async::currentExecutor(), watchExits(weak_from_this(), *prepared_->processExit));
}

// Ends when the channel finishes, the task is cancelled or the session is gone. The session is
// locked just while a status is handled, never during the wait.
async::Task<void> MCPServerSession::watchExits(std::weak_ptr<MCPServerSession> session,
                                               async::Channel<std::int32_t> exits) {
  for (;;) {
    auto status = co_await exits.next();
    if (!status || async::isCancelled()) co_return;
    auto owner = session.lock();
    if (!owner) co_return;
    owner->handleProcessExit(*status);
  }
}

// The client and the prepared transport stay until disconnect releases them; clearing isConnected_
// already makes requireClient refuse.
void MCPServerSession::handleProcessExit(std::int32_t status) {
  if (stoppingIntentionally_) return;
  isConnected_ = false;
  lastTerminationStatus_ = status;
  if (unexpectedExitStream_) {
    unexpectedExitStream_->yield(status);
    unexpectedExitStream_->finish();
  }
}

std::shared_ptr<MCPClient> MCPServerSession::requireClient() {
  if (!isConnected_ || !client_) throw MCPClientError::notConnected();
  // Asks the process directly, as it may have ended before the watching task got to run. The call
  // that finds this out fails with serverTerminated, the next one with notConnected.
  if (prepared_ && prepared_->terminationStatus) {
    if (const auto status = prepared_->terminationStatus()) {
      lastTerminationStatus_ = status;
      isConnected_ = false;
      throw MCPClientError::serverTerminated(*status);
    }
  }
  return client_;
}

async::Task<std::vector<MCPToolDescriptor>> MCPServerSession::listTools() {
  auto self = shared_from_this();
  auto client = requireClient();
  std::vector<MCPToolDescriptor> tools;
  std::set<std::string> names;
  std::set<std::string> cursors;
  std::optional<std::string> cursor;
  std::exception_ptr failure;
  try {
    for (;;) {
      json page = co_await client->listTools(cursor);
      if (const auto listed = page.find("tools"); listed != page.end() && listed->is_array()) {
        for (const auto& tool : *listed) {
          auto descriptor = MCPToolDescriptor::fromTool(tool);
          // The first tool of a name wins; later ones are dropped.
          if (names.insert(descriptor.name()).second) tools.push_back(std::move(descriptor));
        }
      }
      const auto next = page.find("nextCursor");
      if (next == page.end() || !next->is_string()) break;
      // A cursor seen before would loop without end. With the cursors "a", "b", "a", three pages
      // are read and the listing stops.
      if (!cursors.insert(next->get<std::string>()).second) break;
      // The set grows by one per page, so it reaches 100 after the hundredth page has been read
      // and has named yet another.
      if (cursors.size() == maxToolPages) {
        logger().error("MCP 服务器 ", pub(config_.id), " 的工具列表过了 ", pub(static_cast<long long>(maxToolPages)),
                       " 页仍给出新的游标，只取前 ", pub(static_cast<long long>(maxToolPages)), " 页");
        break;
      }
      cursor = next->get<std::string>();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) throw MCPClientError::transport(failureText(failure));
  co_return tools;
}

async::Task<MCPCallResult> MCPServerSession::callTool(std::string name, std::map<std::string, MCPJSONValue> arguments) {
  auto self = shared_from_this();
  async::checkCancellation();
  auto client = requireClient();
  std::optional<json> converted;
  // Without arguments the field stays absent instead of being sent as an empty object.
  if (!arguments.empty()) {
    json object = json::object();
    for (const auto& [key, value] : arguments) object[key] = MCPValueCoding::protocolValue(value);
    converted = std::move(object);
  }
  // Starting is separate from waiting so that the request's id is known to the cancellation
  // handler below.
  MCPClient::PendingRequest pending = co_await client->startCallTool(std::move(name), std::move(converted));

  // A cancelled caller tells the server in a task of its own; the wait then ends with the
  // cancellation error.
  auto context = async::TaskContext::currentShared();
  std::optional<std::uint64_t> handler;
  if (context) {
    auto executor = async::currentExecutor();
    const auto id = pending.id;
    handler = context->addCancellationHandler([client, executor, id] {
      // The inner lambda is a coroutine and captures nothing: its values are passed as parameters,
      // which live in the coroutine's frame, while captures would die with the lambda.
      async::spawnOn(executor, [](std::shared_ptr<MCPClient> to, std::int64_t request) -> async::Task<void> {
        try {
          co_await to->cancel(request, cancelReason);
        } catch (...) {
        }
      }(client, id));
    });
  }
  std::exception_ptr failure;
  json result;
  try {
    result = co_await MCPClient::result(pending);
  } catch (...) {
    failure = std::current_exception();
  }
  // Removed once the wait is over, so a later cancellation of the same task does not cancel a
  // finished request.
  if (context && handler) context->removeCancellationHandler(*handler);
  if (failure) std::rethrow_exception(failure);
  const auto content = result.find("content");
  const json blocks = content != result.end() ? *content : json::array();
  const auto structured = result.find("structuredContent");
  // A null counts as absent. The pointer leads into `result`, which must live until callResult
  // returns.
  const json* structuredContent = structured != result.end() && !structured->is_null() ? &*structured : nullptr;
  const auto flag = result.find("isError");
  // The type is checked first because get<bool> throws on other types; a text "true" counts as no
  // error.
  const bool isError = flag != result.end() && flag->is_boolean() && flag->get<bool>();
  co_return MCPContentCodec::callResult(blocks, structuredContent, isError);
}

}  // namespace kivo::kit_mcp
