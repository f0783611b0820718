/*
 * Builds the common form of a user-input suspension and recognises what a suspension's payload
 * asks for, reading the JSON text anew at each call.
 */
#include "ProviderAgentLoop/AgentLoopSuspension.hpp"

#include "KitAgentTool/ToolInteractionPayload.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::provider_agent_loop {

// For the call id "c1" the suspension id is "userInput:c1", while toolCallID keeps the bare "c1".
AgentLoopSuspension AgentLoopSuspension::userInput(platform::foundation::UUID conversationID,
                                                   const std::string& toolCallID, std::string payload) {
  return AgentLoopSuspension{.suspensionID = std::string(userInputPrefix) + toolCallID,
                             .conversationID = conversationID,
                             .toolCallID = toolCallID,
                             .kind = std::string(userInputKind),
                             .payload = std::move(payload)};
}

bool AgentLoopSuspension::isAskUserQuestion() const {
  if (!suspensionID.starts_with(userInputPrefix)) return false;
  // Text that does not parse, or parses to an array or a plain value, means "no question" and is
  // not an error.
  auto parsed = platform::json::tryParse(payload);
  if (!parsed || !parsed->is_object()) return false;
  const auto toolCall = parsed->find("toolCallId");
  // Compares the payload's own "toolCallId" with a fixed word; the toolCallID field is not
  // consulted. The type check must precede get_ref, which throws on a non-string.
  if (toolCall == parsed->end() || !toolCall->is_string() || toolCall->get_ref<const std::string&>() != "ask_user") {
    return false;
  }
  const auto question = parsed->find("question");
  return question != parsed->end() && question->is_string() && !question->get_ref<const std::string&>().empty();
}

bool AgentLoopSuspension::hasToolInteractionPayload() const {
  return kit_agent_tool::ToolInteractionPayload::isInteractionText(payload);
}

}  // namespace kivo::provider_agent_loop
