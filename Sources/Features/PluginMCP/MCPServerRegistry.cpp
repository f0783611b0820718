/*
 * Keeps the server list in memory and in a JSON file, with a second file for removed entries that
 * must not return as contributions. User edits go through add(), update() and remove(), which
 * write a changed copy first and adopt it only when the write has succeeded. Loading and merging
 * contributions work the other way round: memory changes first, and a failed write is only
 * reported. After a failed load, persist() refuses every write of the server list, so the file on
 * disk stays as it was.
 */
#include "PluginMCP/MCPServerRegistry.hpp"

#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Foundation/WriteAll.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginMCP/MCPServerContributor.hpp"

namespace kivo::plugin_mcp {

namespace fs = std::filesystem;
namespace json = platform::json;
using kit_mcp::MCPServerConfig;

namespace {

MCPServerRegistry::DiagnosticSink& diagnosticSink() {
  static MCPServerRegistry::DiagnosticSink sink;
  return sink;
}

void diagnose(const std::string& line) {
  // An empty sink, the normal case, sends the line to standard error.
  if (const auto& sink = diagnosticSink()) {
    sink(line);
    return;
  }
  (void)platform::foundation::writeAll(STDERR_FILENO, line + "\n");
}

// An error as the diagnostic lines show it: what failed and where, never the content that was
// read (a parser's message may quote the file, and entries hold secrets).
std::string render(const std::exception_ptr& error) {
  // Rethrowing lets the handlers sort the error by type. Their order matters: filesystem_error
  // derives from system_error, and that from exception, so the more specific one has to come
  // first.
  try {
    std::rethrow_exception(error);
  } catch (const MCPServerRegistryError& failure) {
    return failure.what();
  } catch (const json::JsonError& failure) {
    switch (failure.kind()) {
      case json::JsonError::Kind::syntax:
      case json::JsonError::Kind::depthLimitExceeded:
        return "the file is not valid JSON";
      case json::JsonError::Kind::missingKey:
        return "an entry lacks \"" + failure.codingPath() + "\"";
      default:
        // A coding path of command, for example, gives: an entry has an unusable "command". Only
        // the key is named, not its value.
        return failure.codingPath().empty() ? std::string("an entry has a value of the wrong type")
                                            : "an entry has an unusable \"" + failure.codingPath() + "\"";
    }
  } catch (const fs::filesystem_error& failure) {
    return failure.code().message() + " (" + failure.path1().string() + ")";
  } catch (const std::system_error& failure) {
    return failure.code().message();
  } catch (const std::exception&) {
    return "unexpected error";
  } catch (...) {
  }
  return "unknown error";
}

std::vector<MCPServerConfig> decodeList(const std::string& text) {
  const auto document = json::parse(text);
  if (!document.is_array()) throw json::JsonError(json::JsonError::Kind::typeMismatch, "expected an array");
  std::vector<MCPServerConfig> list;
  list.reserve(document.size());
  // All or nothing: one entry that cannot be decoded throws and fails the whole list, so no caller
  // goes on with a partial one.
  for (const auto& entry : document) list.push_back(entry.get<MCPServerConfig>());
  return list;
}

std::string encodeList(const std::vector<MCPServerConfig>& list) {
  nlohmann::json document = nlohmann::json::array();
  for (const auto& entry : list) document.push_back(entry);
  json::DumpOptions options;
  options.escapeSlashes = true;
  return json::dump(document, options);
}

void writeList(const fs::path& file, const std::vector<MCPServerConfig>& list) {
  // Entries hold tokens: the file is private whatever was at its place before.
  platform::paths::writeFileAtomically(file, encodeList(list), platform::paths::defaultFileMode,
                                       platform::paths::ExistingTarget::replace);
}

// Compares what the entries offer, not their ids, so a server the user saved under another id
// still counts as known.
bool offeredIn(const std::vector<MCPServerConfig>& list, const MCPServerConfig& config) {
  return std::any_of(list.begin(), list.end(), [&](const auto& entry) { return entry.offersSameServer(config); });
}

}  // namespace

MCPServerRegistryError MCPServerRegistryError::writeFailed(std::exception_ptr underlying, std::string description) {
  return MCPServerRegistryError(Kind::writeFailed, std::move(underlying), std::move(description));
}

MCPServerRegistryError MCPServerRegistryError::loadFailed() {
  return MCPServerRegistryError(Kind::loadFailed, nullptr, loadFailedText);
}

void MCPServerRegistry::setDiagnosticSinkForTesting(DiagnosticSink sink) { diagnosticSink() = std::move(sink); }

std::shared_ptr<MCPServerRegistry> MCPServerRegistry::make(fs::path directory,
                                                           std::shared_ptr<MCPServerContributor> contributor) {
  auto registry = std::make_shared<MCPServerRegistry>(std::move(directory));
  // Loaded before attaching, because merging has to see the saved servers and the removed ones;
  // otherwise contributions already known would be added again. attach() also needs
  // weak_from_this(), which does not work inside the constructor.
  registry->load();
  if (contributor) registry->attach(contributor);
  return registry;
}

MCPServerRegistry::MCPServerRegistry(fs::path directory)
    : fileURL_(directory / serversFileName), deletedTemplatesFileURL_(directory / deletedTemplatesFileName) {}

// Held in memory only; neither this setter nor the next writes a file.
void MCPServerRegistry::setGlobalEnabled(bool enabled) {
  observers_.notify();
  globalEnabled_ = enabled;
}

void MCPServerRegistry::setUnknownToolDefaultLevel(kit_agent_tool::CommandRiskLevel level) {
  observers_.notify();
  unknownToolDefaultLevel_ = level;
}

// Every change of servers_ in this code comes through here, so observers hear of each. They are
// told before the assignment and still read the old list during the callback.
void MCPServerRegistry::setServers(std::vector<MCPServerConfig> servers) {
  observers_.notify();
  servers_ = std::move(servers);
}

void MCPServerRegistry::load() {
  std::error_code error;
  if (auto text = platform::paths::readFile(deletedTemplatesFileURL_, error)) {
    try {
      deletedTemplates_ = decodeList(*text);
    } catch (...) {
      // An unreadable list of removed entries counts as empty and does not stop the servers from
      // loading.
      deletedTemplates_.clear();
    }
  }
  // No file is not a failure: the list stays empty, loadFailed_ stays false, and the first add()
  // may create the file.
  if (!fs::exists(fileURL_, error)) return;
  std::vector<MCPServerConfig> loaded;
  try {
    loaded = decodeList(platform::paths::readFile(fileURL_));
  } catch (...) {
    // From here on persist() throws, so an add() cannot replace the unreadable file with a list
    // that lacks its entries.
    loadFailed_ = true;
    diagnose("[MCPServerRegistry] load failed, preserving original file: " + render(std::current_exception()));
    return;
  }
  std::vector<MCPServerConfig> unique;
  std::set<std::string> ids;
  for (auto& entry : loaded) {
    // The first entry with an id wins: a, b, a becomes a, b. Moving entries out does not shrink
    // the loaded vector, so the size comparison below still shows whether any were dropped.
    if (ids.insert(entry.id).second) unique.push_back(std::move(entry));
  }
  const bool dropped = unique.size() != loaded.size();
  // An enabled entry without autoStart would be passed over by startAutoStartServers(), so it gets
  // the flag. Disabled entries keep theirs.
  const bool migrate =
      std::any_of(unique.begin(), unique.end(), [](const auto& entry) { return entry.enabled && !entry.autoStart; });
  if (migrate) {
    for (auto& entry : unique) {
      if (entry.enabled) entry.autoStart = true;
    }
  }
  setServers(std::move(unique));
  // The file is rewritten only when loading changed something. A failure here is reported and the
  // corrected list still serves in memory.
  if (migrate || dropped) persistCurrentServers();
}

// Writes the list it is given, not servers_, so that callers can try the write before they adopt
// the change.
void MCPServerRegistry::persist(const std::vector<MCPServerConfig>& servers) {
  if (loadFailed_) {
    diagnose("[MCPServerRegistry] skip persist: load failed, refusing to overwrite original file");
    throw MCPServerRegistryError::loadFailed();
  }
  try {
    writeList(fileURL_, servers);
  } catch (...) {
    const auto failure = std::current_exception();
    const std::string text = render(failure);
    diagnose("[MCPServerRegistry] persist failed: " + text);
    throw MCPServerRegistryError::writeFailed(failure, text);
  }
}

void MCPServerRegistry::persistCurrentServers() {
  try {
    persist(servers_);
  } catch (...) {
    diagnose("[MCPServerRegistry] persist failed: " + render(std::current_exception()));
  }
}

// Returns a copy, so a caller such as connect() may keep it across suspensions while the list is
// replaced.
std::optional<MCPServerConfig> MCPServerRegistry::server(const std::string& id) const {
  const auto found = std::find_if(servers_.begin(), servers_.end(), [&](const auto& entry) { return entry.id == id; });
  if (found == servers_.end()) return std::nullopt;
  return *found;
}

MCPServerConfig MCPServerRegistry::add(MCPServerConfig config) {
  // The id is filled in before the copy is stored, so the returned entry carries the one that was
  // saved.
  if (config.id.empty()) config.id = platform::foundation::UUID::random().uuidString();
  auto next = servers_;
  next.push_back(config);
  persist(next);
  setServers(std::move(next));
  return config;
}

void MCPServerRegistry::update(const MCPServerConfig& config) {
  const auto found =
      std::find_if(servers_.begin(), servers_.end(), [&](const auto& entry) { return entry.id == config.id; });
  if (found == servers_.end()) {
    add(config);
    return;
  }
  // The entry keeps its place in the list. Updating b in a, b, c gives position 1, then a, c, then
  // a, new b, c. Entries before the first match all survive the filter, so the position is never
  // past the end of the shorter list.
  const auto position = static_cast<std::size_t>(found - servers_.begin());
  std::vector<MCPServerConfig> next;
  for (const auto& entry : servers_) {
    if (entry.id != config.id) next.push_back(entry);
  }
  next.insert(next.begin() + static_cast<std::ptrdiff_t>(position), config);
  persist(next);
  setServers(std::move(next));
}

void MCPServerRegistry::remove(const std::string& id) {
  std::vector<MCPServerConfig> next;
  std::optional<MCPServerConfig> removed;
  for (const auto& entry : servers_) {
    if (entry.id != id) {
      next.push_back(entry);
    } else if (!removed) {
      removed = entry;
    }
  }
  // If this throws, the entry is neither remembered as removed nor taken out of memory.
  persist(next);
  // Without this, the plugin that contributed the server would bring it back through
  // mergeContributed() at its next offer.
  if (removed) rememberDeletedTemplate(*removed);
  setServers(std::move(next));
}

void MCPServerRegistry::rememberDeletedTemplate(const MCPServerConfig& config) {
  if (offeredIn(deletedTemplates_, config)) return;
  deletedTemplates_.push_back(config);
  persistDeletedTemplates();
}

void MCPServerRegistry::persistDeletedTemplates() {
  try {
    writeList(deletedTemplatesFileURL_, deletedTemplates_);
  } catch (...) {
    // Only reported: the removal itself is already saved, and the entry stays remembered in memory
    // for this run.
    diagnose("[MCPServerRegistry] persist deleted templates failed: " + render(std::current_exception()));
  }
}

void MCPServerRegistry::mergeContributed(const std::vector<MCPServerConfig>& contributed) {
  bool appended = false;
  for (const auto& entry : contributed) {
    if (offeredIn(servers_, entry) || offeredIn(deletedTemplates_, entry)) continue;
    auto copy = entry;
    // A contributed server arrives switched off, whatever its plugin set, so it does not connect
    // until someone enables it.
    copy.enabled = false;
    auto next = servers_;
    next.push_back(std::move(copy));
    // Adopted inside the loop, so the check for the next entry sees this one and two matching
    // offers in one call add a single server. The file is written once, after the loop.
    setServers(std::move(next));
    appended = true;
  }
  if (appended) persistCurrentServers();
}

void MCPServerRegistry::attach(const std::shared_ptr<MCPServerContributor>& contributor) {
  // Takes over what was offered before the registry existed; the callback set below covers later
  // offers. It holds the registry weakly, so the contributor does not keep it alive.
  mergeContributed(contributor->contributions());
  std::weak_ptr<MCPServerRegistry> weak = weak_from_this();
  contributor->setOnContribute([weak](const MCPServerConfig& config) {
    if (auto registry = weak.lock()) registry->mergeContributed({config});
  });
}

}  // namespace kivo::plugin_mcp
