#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_agent_loop {

// A turn paused for the user. A tool call that asks for the user suspends its turn in one form
// that every consumer relies on: id "userInput:" + the call's id, kind "userInput", the call's id,
// and the request shown to the user (an approval question or a question of the ask_user tool) as
// JSON text. Compared field by field.
struct AgentLoopSuspension {
  static constexpr std::string_view userInputPrefix = "userInput:";
  static constexpr std::string_view userInputKind = "userInput";

  std::string suspensionID;
  platform::foundation::UUID conversationID;
  std::optional<std::string> toolCallID;
  std::string kind;
  std::string payload;

  // The suspension of a tool call whose result asks for the user.
  static AgentLoopSuspension userInput(platform::foundation::UUID conversationID, const std::string& toolCallID,
                                       std::string payload);

  // True for a pending question of the ask_user tool: the id begins with "userInput:" and the
  // payload is a JSON object whose "toolCallId" is the string "ask_user" and whose "question" is a
  // non-empty string. Never fails.
  bool isAskUserQuestion() const;
  // True when the payload is a JSON object holding a string under "kind".
  bool hasToolInteractionPayload() const;

  friend bool operator==(const AgentLoopSuspension&, const AgentLoopSuspension&) = default;
};

// The user's answer to a suspension. Compared field by field.
struct AgentTurnResumeRequest {
  std::string suspensionID;
  std::string answer;

  friend bool operator==(const AgentTurnResumeRequest&, const AgentTurnResumeRequest&) = default;
};

}  // namespace kivo::provider_agent_loop
