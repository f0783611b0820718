#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "KitAgentTool/CommandRiskLevel.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "KitAgentTool/ToolCall.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderToolManager/ArrivingTools.hpp"
#include "ProviderToolManager/ToolManagerEvent.hpp"

namespace kivo::provider_tool_manager {

// The tools of a tool manager by name and by the plugin that registered each, shared by every
// implementation of the tool-manager contract so that all of them keep the same order:
// - the tool list keeps the order in which names were first registered; a tool registered under a
//   name that is taken replaces the earlier one in its place;
// - each plugin lists its names in registration order, and the plugins follow the order in which
//   each first registered a tool; a name registered again leaves the list of the plugin that had it
//   and goes to the end of the registering plugin's list; a plugin whose tools were all taken over
//   keeps its (empty) place, one whose last tool is unregistered loses it.
// It also answers the per-call queries a manager makes of a registered tool. Main actor only; it
// sends no events of its own (the manager does, and hands it the way to send those of a wait for
// arriving tools).
class ToolRegistry {
 public:
  using ToolPtr = kit_agent_tool::SuperAgentToolPtr;

  void add(ToolPtr tool, const std::string& pluginID);
  void remove(const std::string& name);

  std::vector<ToolPtr> tools() const;
  std::vector<std::pair<std::string, std::vector<ToolPtr>>> toolsByPlugin() const;
  ToolPtr tool(const std::string& name) const;

  // The registered tool of the call's name with the call's decoded arguments; none when the name is
  // not registered or the arguments are not a JSON object.
  std::optional<std::pair<ToolPtr, kit_agent_tool::ToolArgumentDictionary>> resolve(
      const kit_agent_tool::ToolCall& call) const;
  // The tool's summary of the call trimmed of white space and line breaks; none when it is blank or
  // the call does not resolve.
  std::optional<std::string> displayDescription(const kit_agent_tool::ToolCall& call) const;
  // The tool's risk of the call; none when the call does not resolve.
  std::optional<kit_agent_tool::CommandRiskLevel> riskLevel(const kit_agent_tool::ToolCall& call) const;
  // The tool's risk of the call in a conversation of that project folder (none: without one).
  std::optional<kit_agent_tool::CommandRiskLevel> riskLevel(const kit_agent_tool::ToolCall& call,
                                                            const std::optional<std::string>& projectPath) const;
  // The tool's own demand for approval of the call; false when the call does not resolve.
  bool requiresApproval(const kit_agent_tool::ToolCall& call) const;

  // The waits of the plugins whose tools are still arriving (ToolManagerProviding 29 and 30):
  // setting an empty function removes the plugin's wait; awaitArrivals awaits each wait set when it
  // is called, in plugin order, and sends the conversation's `toolsArriving` events through `send`.
  void setArrivalWait(const std::string& pluginID, ArrivalWait wait);
  platform::async::Task<void> awaitArrivals(platform::foundation::UUID conversationID,
                                            std::function<void(const ToolManagerEvent&)> send) const;

 private:
  std::unordered_map<std::string, ToolPtr> registeredTools_;
  std::vector<std::string> toolOrder_;
  std::unordered_map<std::string, std::vector<std::string>> pluginToolIndex_;
  std::vector<std::string> pluginOrder_;
  std::map<std::string, ArrivalWait> arrivalWaits_;
};

}  // namespace kivo::provider_tool_manager
