/*
 * Drives each registry entry through a connection: connect() opens a session, turns the tools it
 * lists into adapters, registers them and leaves a watcher waiting for the process to end, while
 * disconnect() and handleUnexpectedExit() undo those steps. The maps are keyed by server id and
 * can change while a coroutine is suspended, so connect() looks at the generation and the registry
 * again after its awaits before it writes an outcome. States pass through record(), which also
 * keeps the start times of running attempts and wakes connectingSettled(), the wait that holds a
 * request back until the tools have arrived or are late.
 */
#include "PluginMCP/MCPConnectionManager.hpp"

#include <utility>

#include "KitMCP/MCPServerSession.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::plugin_mcp {

namespace async = platform::async;
namespace log = platform::log;
using kit_mcp::MCPServerServing;

namespace {

const log::Logger& mcpLog() {
  static const log::Logger logger("com.vorlane.kivo", "plugin.mcp");
  return logger;
}

}  // namespace

// The coroutines below call shared_from_this(), which throws std::bad_weak_ptr on an object that
// no shared_ptr owns, so an instance must be created here or through make_shared.
std::shared_ptr<MCPConnectionManager> MCPConnectionManager::make(
    std::shared_ptr<MCPServerRegistry> registry,
    std::shared_ptr<provider_tool_manager::ToolManagerProviding> toolManager, std::string pluginID,
    MCPPermissionPolicy policy, SessionFactory sessionFactory) {
  return std::make_shared<MCPConnectionManager>(std::move(registry), std::move(toolManager), std::move(pluginID),
                                                policy, std::move(sessionFactory));
}

MCPConnectionManager::MCPConnectionManager(std::shared_ptr<MCPServerRegistry> registry,
                                           std::shared_ptr<provider_tool_manager::ToolManagerProviding> toolManager,
                                           std::string pluginID, MCPPermissionPolicy policy,
                                           SessionFactory sessionFactory)
    : registry_(std::move(registry)),
      toolManager_(toolManager),
      pluginID_(std::move(pluginID)),
      policy_(policy),
      sessionFactory_(std::move(sessionFactory)) {
  // Only switched-off servers get an entry here. An enabled one has none in states_ until its
  // first record(), and state() answers disconnected for it meanwhile.
  for (const auto& entry : registry_->servers()) {
    if (!entry.enabled) states_[entry.id] = MCPServerConnectionState::disconnected();
  }
}

void MCPConnectionManager::record(const std::string& serverID, MCPServerConnectionState state) {
  observers_.notify();
  if (state.kind == MCPServerConnectionState::Kind::connecting) {
    connectingSince_[serverID] = async::currentExecutor()->now();
  } else {
    // Every other state ends the attempt, so a server is in connectingSince_ exactly while its
    // last recorded state is connecting. connectingSettled() relies on this.
    connectingSince_.erase(serverID);
  }
  states_[serverID] = std::move(state);
  // The list is emptied before anyone is resumed: a waiter that goes on waiting adds a new
  // continuation to settleWaiters_, which must not alter the vector being walked. State and start
  // time are already up to date for whoever wakes.
  for (const auto& waiter : std::exchange(settleWaiters_, {})) waiter.resume();
}

std::int64_t MCPConnectionManager::raiseGeneration(const std::string& serverID) {
  // An id not seen before starts at 0, so its first attempt gets 1. Entries are never erased, so a
  // number does not come back when a server is removed and added again under the same id.
  return ++connectGenerations_[serverID];
}

void MCPConnectionManager::unregisterTools(const std::string& serverID) {
  const auto found = registeredTools_.find(serverID);
  if (found == registeredTools_.end()) return;
  // With the tool manager gone there is nothing to withdraw from, and only the record of the
  // adapters is dropped.
  if (auto tools = toolManager_.lock()) {
    for (const auto& adapter : found->second) tools->unregisterTool(adapter->name());
  }
  observers_.notify();
  registeredTools_.erase(serverID);
}

MCPServerConnectionState MCPConnectionManager::state(const std::string& serverID) const {
  const auto found = states_.find(serverID);
  return found == states_.end() ? MCPServerConnectionState::disconnected() : found->second;
}

std::size_t MCPConnectionManager::toolCount(const std::string& serverID) const {
  const auto found = registeredTools_.find(serverID);
  return found == registeredTools_.end() ? 0 : found->second.size();
}

async::Task<void> MCPConnectionManager::connect(std::string serverID) {
  auto self = shared_from_this();
  const auto entry = registry_->server(serverID);
  if (!entry) {
    record(serverID, MCPServerConnectionState::error(unknownServerText));
    co_return;
  }
  if (!entry->enabled || !registry_->globalEnabled() || stopped_) {
    record(serverID, MCPServerConnectionState::disconnected());
    co_return;
  }
  // The session enters the map before the first await, so a second connect() during a running
  // attempt ends here, just as it does for a connected server.
  if (sessions_.contains(serverID)) co_return;
  record(serverID, MCPServerConnectionState::connecting());
  std::shared_ptr<MCPServerServing> session =
      sessionFactory_ ? sessionFactory_(*entry) : kit_mcp::MCPServerSession::make(*entry);
  sessions_[serverID] = session;
  const auto generation = raiseGeneration(serverID);

  // A catch handler may not contain co_await, so the exception is carried out of it and the
  // session is closed afterwards.
  std::exception_ptr failure;
  std::vector<kit_mcp::MCPToolDescriptor> descriptors;
  try {
    co_await session->connect();
    descriptors = co_await session->listTools();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await session->disconnect();
    // Compared after the await, because a disconnect() may come in while the session closes. If
    // this attempt drew 1 and a disconnect has raised the count to 2, the attempt has closed its
    // own session and leaves the maps and the state alone.
    if (connectGenerations_[serverID] == generation) {
      sessions_.erase(serverID);
      unregisterTools(serverID);
      auto message = kit_mcp::describeMCPError(failure);
      mcpLog().error("MCP server ", log::pub(serverID),
                     " failed to connect; its tools are not offered: ", log::pub(message));
      record(serverID, MCPServerConnectionState::error(std::move(message)));
    }
    co_return;
  }

  const bool current = connectGenerations_[serverID] == generation;
  // The entry copied at the start may be out of date after the awaits, so the switches are read
  // afresh.
  const auto now = registry_->server(serverID);
  if (!current || !now || !now->enabled || !registry_->globalEnabled()) {
    co_await session->disconnect();
    // Switched off or removed meanwhile without a disconnect: the attempt still owns the server,
    // so it ends it, instead of leaving it "connecting" for good.
    if (current && connectGenerations_[serverID] == generation) {
      sessions_.erase(serverID);
      record(serverID, MCPServerConnectionState::disconnected());
    }
    co_return;
  }

  const bool isXcode = MCPPermissionPolicy::isXcodeNativeServer(entry->command, entry->arguments);
  std::vector<std::shared_ptr<const MCPToolAdapter>> adapters;
  adapters.reserve(descriptors.size());
  for (auto& descriptor : descriptors) {
    adapters.push_back(std::make_shared<const MCPToolAdapter>(serverID, entry->name, std::move(descriptor), session,
                                                              policy_, std::nullopt, isXcode));
  }
  if (auto tools = toolManager_.lock()) {
    // All the names are freed before the first registration, so a tool still registered under one
    // of them gives way to its new adapter.
    for (const auto& adapter : adapters) tools->unregisterTool(adapter->name());
    for (const auto& adapter : adapters) tools->registerTool(adapter, pluginID_);
  }
  observers_.notify();
  registeredTools_[serverID] = std::move(adapters);
  // Comes after the registration because record() wakes connectingSettled(), and the request it
  // releases is meant to find the tools in place.
  record(serverID, MCPServerConnectionState::connected());
  startTerminationWatcher(serverID, session);
}

async::Task<void> MCPConnectionManager::disconnect(std::string serverID) {
  auto self = shared_from_this();
  // Raised before anything else, so that an attempt suspended in connect() finds itself superseded
  // when it resumes.
  raiseGeneration(serverID);
  if (const auto watcher = terminationWatchers_.find(serverID); watcher != terminationWatchers_.end()) {
    // Cancelled before the session is closed, so that an end asked for here is not taken for an
    // unexpected exit.
    watcher->second.cancel();
    terminationWatchers_.erase(watcher);
  }
  unregisterTools(serverID);
  if (const auto found = sessions_.find(serverID); found != sessions_.end()) {
    // The copy keeps the session alive through the await even if its map entry is erased
    // meanwhile. The entry itself stays until the session has closed, which makes a connect()
    // arriving in between return early.
    auto session = found->second;
    co_await session->disconnect();
  }
  sessions_.erase(serverID);
  record(serverID, MCPServerConnectionState::disconnected());
}

async::Task<void> MCPConnectionManager::reconnect(std::string serverID) {
  auto self = shared_from_this();
  if (sessions_.contains(serverID)) co_await disconnect(serverID);
  // Read after the disconnect, so a server switched off or removed during it stays disconnected.
  const auto entry = registry_->server(serverID);
  if (entry && entry->enabled) co_await connect(serverID);
}

async::Task<void> MCPConnectionManager::disconnectAll() {
  auto self = shared_from_this();
  // The ids are copied first because disconnect() erases from sessions_, which would invalidate
  // the iteration.
  std::vector<std::string> ids;
  for (const auto& [id, session] : sessions_) ids.push_back(id);
  for (const auto& id : ids) co_await disconnect(id);
}

async::Task<void> MCPConnectionManager::stopConnecting() {
  auto self = shared_from_this();
  // Set before the first await, so that a connect() starting while the others are being ended is
  // already turned away.
  stopped_ = true;
  std::vector<std::string> connecting;
  for (const auto& [id, state] : states_) {
    if (state.kind == MCPServerConnectionState::Kind::connecting) connecting.push_back(id);
  }
  for (const auto& id : connecting) co_await disconnect(id);
}

async::Task<void> MCPConnectionManager::startAutoStartServers() {
  auto self = shared_from_this();
  if (!registry_->globalEnabled()) co_return;
  // All attempts are spawned before the first is awaited. Awaiting each inside the first loop
  // would run them one after another.
  std::vector<async::TaskHandle<void>> attempts;
  for (const auto& entry : registry_->servers()) {
    if (entry.autoStart && entry.enabled)
      attempts.push_back(async::spawnOn(async::currentExecutor(), connect(entry.id)));
  }
  for (const auto& attempt : attempts) co_await attempt.value();
}

async::Task<void> MCPConnectionManager::connectingSettled(async::Duration bound,
                                                           std::function<void(std::vector<std::string>)> waitingFor) {
  auto self = shared_from_this();
  const auto executor = async::currentExecutor();
  bool waited = false;
  const auto nameOf = [this](const std::string& id) {
    const auto entry = registry_->server(id);
    return entry && !entry->name.empty() ? entry->name : id;
  };
  // The servers last told as awaited.
  std::vector<std::string> toldIDs;
  const auto tell = [&](std::vector<std::string> ids) {
    if (!waitingFor || ids == toldIDs) return;
    toldIDs = std::move(ids);
    std::vector<std::string> names;
    for (const auto& id : toldIDs) names.push_back(nameOf(id));
    waitingFor(std::move(names));
  };
  // Each pass works out anew who is still within the bound and sleeps until the latest deadline.
  // With a bound of 30 s, attempts begun at 0 s and 10 s and the time now 12 s, the deadlines are
  // 30 s and 40 s, so the timer runs for 28 s unless a recorded state wakes the loop earlier.
  while (!async::isCancelled()) {
    const auto now = executor->now();
    std::optional<async::TimePoint> until;
    std::vector<std::string> awaited;
    for (const auto& [id, since] : connectingSince_) {
      const auto deadline = async::deadlineAfter(since, bound);
      if (deadline <= now) continue;
      if (!until || deadline > *until) until = deadline;
      awaited.push_back(id);
    }
    if (!until) break;
    waited = true;
    tell(std::move(awaited));
    // Woken by the next recorded state, the last deadline or a cancel, whichever comes first.
    async::TaskHandle<void> timer;
    async::CancellationRegistration cancelled;
    co_await async::withContinuation([&](async::Continuation<void> wake) {
      // After a wake by timer or cancel this continuation stays listed until the next record(),
      // which resumes it once more, so the code depends on a repeated resume() being harmless.
      settleWaiters_.push_back(wake);
      // Delay and continuation are parameters, not captures: the coroutine frame keeps its
      // parameters, while captures would vanish with the temporary lambda.
      timer = async::spawnOn(executor, [](async::Duration delay, async::Continuation<void> wake) -> async::Task<void> {
        try {
          co_await async::sleepFor(delay);
        } catch (const async::CancellationError&) {
          co_return;
        }
        wake.resume();
      }(*until - now, wake));
      cancelled = async::onCancel([wake] { wake.resume(); });
    });
    timer.cancel();
  }
  // Without a wait nothing was told, so there is nothing to take back, and servers that were late
  // before this call are not logged again.
  if (!waited || async::isCancelled()) co_return;
  // Those still connecting past their bound stay named: they did not arrive in time.
  std::vector<std::string> missing;
  for (const auto& id : toldIDs) {
    if (connectingSince_.contains(id)) missing.push_back(id);
  }
  tell(std::move(missing));
  for (const auto& [id, since] : connectingSince_) {
    mcpLog().error("MCP server ", log::pub(id), " is still connecting after ",
                   log::pub(static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(bound).count())),
                   " s; the request goes without its tools");
  }
}

// Leaves sessions and states as they are. Needs no await, so the tools are gone when it returns; a
// later disconnect() then finds no adapters to withdraw.
void MCPConnectionManager::unregisterAllTools() {
  if (auto tools = toolManager_.lock()) {
    for (const auto& [id, adapters] : registeredTools_) {
      for (const auto& adapter : adapters) tools->unregisterTool(adapter->name());
    }
  }
  observers_.notify();
  registeredTools_.clear();
}

void MCPConnectionManager::startTerminationWatcher(const std::string& serverID,
                                                   std::shared_ptr<MCPServerServing> session) {
  if (terminationWatchers_.contains(serverID)) return;
  terminationWatchers_.emplace(serverID,
                               async::spawnOn(async::currentExecutor(), watch(weak_from_this(), serverID, session)));
}

// Static and holding only a weak pointer, so that a watcher suspended for the whole life of a
// server does not keep the manager alive.
async::Task<void> MCPConnectionManager::watch(std::weak_ptr<MCPConnectionManager> manager, std::string serverID,
                                              std::shared_ptr<MCPServerServing> session) {
  auto exits = co_await session->unexpectedExits();
  if (!exits) co_return;
  auto status = co_await exits->next();
  if (!status || async::isCancelled()) co_return;
  auto owner = manager.lock();
  if (!owner) co_return;
  co_await owner->handleUnexpectedExit(serverID, *status);
}

async::Task<void> MCPConnectionManager::handleUnexpectedExit(std::string serverID, std::int32_t exitCode) {
  auto self = shared_from_this();
  // Removed first, since startTerminationWatcher() does nothing while an entry exists and a later
  // connection would go unwatched.
  terminationWatchers_.erase(serverID);
  const auto found = sessions_.find(serverID);
  if (found == sessions_.end()) co_return;
  auto session = found->second;
  unregisterTools(serverID);
  co_await session->disconnect();
  sessions_.erase(serverID);
  record(serverID, MCPServerConnectionState::error(kit_mcp::describeMCPError(
                       std::make_exception_ptr(kit_mcp::MCPClientError::serverTerminated(exitCode)))));
}

}  // namespace kivo::plugin_mcp
