#include "ProviderToolManager/ToolRegistry.hpp"

#include <algorithm>
#include <exception>

#include "Platform/Unicode/Whitespace.hpp"
#include "ProviderToolManager/ToolArgumentCoding.hpp"

namespace kivo::provider_tool_manager {

using kit_agent_tool::CommandRiskLevel;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCall;

namespace {

template <class T>
void eraseAll(std::vector<T>& items, const T& value) {
  items.erase(std::remove(items.begin(), items.end(), value), items.end());
}

platform::async::Task<void> awaitEach(std::vector<std::function<platform::async::Task<void>()>> waits) {
  for (const auto& wait : waits) co_await wait();
}

}  // namespace

void ToolRegistry::add(ToolPtr tool, const std::string& pluginID) {
  const std::string name = tool->name();
  if (!registeredTools_.contains(name)) toolOrder_.push_back(name);
  registeredTools_[name] = std::move(tool);
  // Its earlier plugin keeps its entry (and place), possibly emptied.
  for (auto& [plugin, names] : pluginToolIndex_) eraseAll(names, name);
  if (!pluginToolIndex_.contains(pluginID) &&
      std::find(pluginOrder_.begin(), pluginOrder_.end(), pluginID) == pluginOrder_.end()) {
    pluginOrder_.push_back(pluginID);
  }
  pluginToolIndex_[pluginID].push_back(name);
}

void ToolRegistry::remove(const std::string& name) {
  registeredTools_.erase(name);
  eraseAll(toolOrder_, name);
  for (auto entry = pluginToolIndex_.begin(); entry != pluginToolIndex_.end();) {
    auto& names = entry->second;
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      ++entry;
      continue;
    }
    eraseAll(names, name);
    if (!names.empty()) {
      ++entry;
      continue;
    }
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

void ToolRegistry::setArrivalWait(const std::string& pluginID, std::function<platform::async::Task<void>()> wait) {
  if (wait) {
    arrivalWaits_[pluginID] = std::move(wait);
  } else {
    arrivalWaits_.erase(pluginID);
  }
}

// The waits are copied first: the registry may be gone before they end.
platform::async::Task<void> ToolRegistry::awaitArrivals() const {
  std::vector<std::function<platform::async::Task<void>()>> waits;
  waits.reserve(arrivalWaits_.size());
  for (const auto& [pluginID, wait] : arrivalWaits_) waits.push_back(wait);
  return awaitEach(std::move(waits));
}

}  // namespace kivo::provider_tool_manager
