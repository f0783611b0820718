/*
 * Keeps the registered tools in two parallel views, one by name and one by plugin, each made of a
 * lookup map and an order vector that add and remove change together. The list queries walk an
 * order vector and look each name up, so the hash maps' own order never shows. The per-call
 * queries go through resolve, which finds the tool and decodes the arguments, and have an empty or
 * false answer when that fails. The waits for arriving tools are separate state: awaitArrivals
 * copies them, and awaitEach runs the copies one after another and merges their reports into
 * events.
 */
#include "ProviderToolManager/ToolRegistry.hpp"

#include <algorithm>
#include <exception>
#include <memory>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderToolManager/ToolArgumentCoding.hpp"

namespace kivo::provider_tool_manager {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCall;

namespace {

// The value must not refer to an element of the same vector: std::remove shifts elements while it
// still compares with it.
template <class T>
void eraseAll(std::vector<T>& items, const T& value) {
  items.erase(std::remove(items.begin(), items.end(), value), items.end());
}

// What each wait of one awaitArrivals reported last, and what the observers were told.
struct ArrivalReports {
  // One slot for each wait; a later report of the same wait replaces the slot as a whole.
  std::vector<std::vector<std::string>> byWait;
  std::vector<std::string> told;
  bool waited = false;  // something was reported awaited

  // Every wait's awaited names in wait order, each once.
  std::vector<std::string> awaited() const {
    // Reports of {a, b} and {b, c} give a, b, c.
    std::vector<std::string> names;
    for (const auto& reported : byWait) {
      for (const auto& name : reported) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
    return names;
  }
};

// A coroutine, so the parameters are taken by value and live in its frame after the caller has
// returned. The waits run in turn: the second starts when the first has ended.
platform::async::Task<void> awaitEach(platform::foundation::UUID conversationID, std::vector<ArrivalWait> waits,
                                      std::function<void(const ToolManagerEvent&)> send) {
  // Shared with the report functions, which a wait may hold on to.
  auto reports = std::make_shared<ArrivalReports>();
  reports->byWait.resize(waits.size());
  for (std::size_t index = 0; index < waits.size(); ++index) {
    ArrivalReport report = [reports, index, send, conversationID](std::vector<std::string> awaited) {
      reports->byWait[index] = std::move(awaited);
      auto names = reports->awaited();
      // The comparison counts order too, so the same names in another order are sent again.
      if (names == reports->told) return;
      // Stored even when empty, so names that vanish and then come back are sent a second time.
      reports->told = names;
      // Nothing left to wait for: the end says so.
      if (names.empty()) return;
      reports->waited = true;
      if (send) send(ToolManagerEvent{ToolManagerEvent::ToolsArriving{conversationID, std::move(names), false}});
    };
    co_await waits[index](std::move(report));
  }
  // The closing event goes out only after an earlier one announced names, and not once cancelled.
  // It lists whatever the waits still reported as awaited when they ended.
  if (!reports->waited || platform::async::isCancelled() || !send) co_return;
  send(ToolManagerEvent{ToolManagerEvent::ToolsArriving{conversationID, reports->awaited(), true}});
}

}  // namespace

// The tool must not be null: its name is read before the pointer is moved into the map.
void ToolRegistry::add(ToolPtr tool, const std::string& pluginID) {
  const std::string name = tool->name();
  // Has to come before the assignment, which inserts the key and would make a new name look taken.
  if (!registeredTools_.contains(name)) toolOrder_.push_back(name);
  registeredTools_[name] = std::move(tool);
  // Its earlier plugin keeps its entry (and place), possibly emptied.
  for (auto& [plugin, names] : pluginToolIndex_) eraseAll(names, name);
  // A plugin whose list was emptied still has its key here, so it is not appended to the order
  // again.
  if (!pluginToolIndex_.contains(pluginID) &&
      std::find(pluginOrder_.begin(), pluginOrder_.end(), pluginID) == pluginOrder_.end()) {
    pluginOrder_.push_back(pluginID);
  }
  // With a list of [a, b], adding a again gives [b, a] here, while toolOrder_ still has a first.
  pluginToolIndex_[pluginID].push_back(name);
}

void ToolRegistry::remove(const std::string& name) {
  registeredTools_.erase(name);
  eraseAll(toolOrder_, name);
  for (auto entry = pluginToolIndex_.begin(); entry != pluginToolIndex_.end();) {
    auto& names = entry->second;
    // Lists without the name are passed over, so a plugin emptied earlier by a takeover keeps its
    // entry.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      ++entry;
      continue;
    }
    eraseAll(names, name);
    if (!names.empty()) {
      ++entry;
      continue;
    }
    // The order vector goes first, because erasing the entry destroys the key used here.
    eraseAll(pluginOrder_, entry->first);
    entry = pluginToolIndex_.erase(entry);
  }
}

std::vector<ToolRegistry::ToolPtr> ToolRegistry::tools() const {
  std::vector<ToolPtr> answer;
  for (const auto& name : toolOrder_) {
    if (auto found = registeredTools_.find(name); found != registeredTools_.end()) answer.push_back(found->second);
  }
  return answer;
}

std::vector<std::pair<std::string, std::vector<ToolRegistry::ToolPtr>>> ToolRegistry::toolsByPlugin() const {
  std::vector<std::pair<std::string, std::vector<ToolPtr>>> answer;
  for (const auto& pluginID : pluginOrder_) {
    std::vector<ToolPtr> pluginTools;
    if (auto entry = pluginToolIndex_.find(pluginID); entry != pluginToolIndex_.end()) {
      for (const auto& name : entry->second) {
        if (auto found = registeredTools_.find(name); found != registeredTools_.end())
          pluginTools.push_back(found->second);
      }
    }
    // Plugins that hold a place but have no tools left are not part of the answer.
    if (!pluginTools.empty()) answer.emplace_back(pluginID, std::move(pluginTools));
  }
  return answer;
}

ToolRegistry::ToolPtr ToolRegistry::tool(const std::string& name) const {
  auto found = registeredTools_.find(name);
  return found == registeredTools_.end() ? nullptr : found->second;
}

std::optional<std::pair<ToolRegistry::ToolPtr, ToolArgumentDictionary>> ToolRegistry::resolve(
    const ToolCall& call) const {
  auto found = tool(call.name);
  if (!found) return std::nullopt;
  // Arguments that do not decode become an empty answer, the same as an unknown name.
  try {
    return std::make_pair(std::move(found), ToolArgumentCoding::decodeArguments(call.arguments));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> ToolRegistry::displayDescription(const ToolCall& call) const {
  const auto resolved = resolve(call);
  if (!resolved) return std::nullopt;
  std::string summary = platform::unicode::trimWhitespaceAndNewlines(resolved->first->displaySummary(resolved->second));
  if (summary.empty()) return std::nullopt;
  return summary;
}

std::optional<CommandRiskLevel> ToolRegistry::riskLevel(const ToolCall& call) const {
  const auto resolved = resolve(call);
  if (!resolved) return std::nullopt;
  return resolved->first->riskLevel(resolved->second);
}

std::optional<CommandRiskLevel> ToolRegistry::riskLevel(const ToolCall& call,
                                                        const std::optional<std::string>& projectPath) const {
  const auto resolved = resolve(call);
  if (!resolved) return std::nullopt;
  return resolved->first->riskLevelInProject(resolved->second, projectPath);
}

bool ToolRegistry::requiresApproval(const ToolCall& call) const {
  const auto resolved = resolve(call);
  return resolved && resolved->first->requiresApproval(resolved->second);
}

void ToolRegistry::setArrivalWait(const std::string& pluginID, ArrivalWait wait) {
  if (wait) {
    arrivalWaits_[pluginID] = std::move(wait);
  } else {
    arrivalWaits_.erase(pluginID);
  }
}

// The waits are copied first: the registry may be gone before they end.
platform::async::Task<void> ToolRegistry::awaitArrivals(platform::foundation::UUID conversationID,
                                                        std::function<void(const ToolManagerEvent&)> send) const {
  // Not a coroutine itself, so the copy is made at the call and later setArrivalWait calls do not
  // touch it. The map iterates in key order: waits go by plugin identifier, not by pluginOrder_.
  std::vector<ArrivalWait> waits;
  waits.reserve(arrivalWaits_.size());
  for (const auto& [pluginID, wait] : arrivalWaits_) waits.push_back(wait);
  return awaitEach(conversationID, std::move(waits), std::move(send));
}

}  // namespace kivo::provider_tool_manager
