#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "KitAgentTool/ToolCall.hpp"
#include "KitAgentTool/ToolCallResult.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderToolManager/BatchToolResult.hpp"

namespace kivo::provider_tool_manager {

// What the tool manager tells its observers, synchronously on the main actor inside the operation
// that sends it. An absent turn id means the call belongs to no turn.
struct ToolManagerEvent {
  // A call starts running now.
  struct Started {
    platform::foundation::UUID conversationID;
    std::optional<platform::foundation::UUID> turnID;
    kit_agent_tool::ToolCall toolCall;
  };
  // A batch reached a call that needs the user's approval.
  struct AuthorizationRequired {
    platform::foundation::UUID conversationID;
    std::optional<platform::foundation::UUID> turnID;
    kit_agent_tool::ToolCall toolCall;
  };
  // A call run by execute has its final result.
  struct Completed {
    platform::foundation::UUID conversationID;
    std::optional<platform::foundation::UUID> turnID;
    kit_agent_tool::ToolCall toolCall;
    kit_agent_tool::ToolCallResult result;
  };
  // A call that waited for the user has its final result after approval or refusal.
  struct AuthorizedCompleted {
    platform::foundation::UUID conversationID;
    std::optional<platform::foundation::UUID> turnID;
    kit_agent_tool::ToolCall toolCall;
    kit_agent_tool::ToolCallResult result;
  };
  // A batch is finished: all its calls as passed in, and the results produced in call order
  // (fewer than the calls when an approval stopped the batch).
  struct BatchCompleted {
    platform::foundation::UUID conversationID;
    std::optional<platform::foundation::UUID> turnID;
    std::vector<kit_agent_tool::ToolCall> toolCalls;
    std::vector<BatchToolResult> results;
  };
  // The set of registered tools changed; observers read the registry again.
  struct ToolsChanged {};
  // A turn's first model request waits for tools still on their way (ToolManagerProviding 30):
  // `awaited` names what it waits for, as the plugins' waits report it ("MCP server \"GitHub\"");
  // sent when the wait begins and whenever that changes while something is awaited. With `ended`
  // the request goes on, and `awaited` names what did not arrive in time (empty: nothing is
  // missing). A wait that is cancelled sends no end: its turn is ending.
  struct ToolsArriving {
    platform::foundation::UUID conversationID;
    std::vector<std::string> awaited;
    bool ended = false;
  };

  using Payload = std::variant<Started, AuthorizationRequired, Completed, AuthorizedCompleted, BatchCompleted,
                               ToolsChanged, ToolsArriving>;
  Payload payload;

  template <class Case>
  const Case* as() const noexcept {
    return std::get_if<Case>(&payload);
  }
};

}  // namespace kivo::provider_tool_manager
