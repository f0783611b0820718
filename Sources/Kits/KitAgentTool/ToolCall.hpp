#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "KitAgentTool/ToolCallResult.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_agent_tool {

// Where a tool call stands with respect to the user's permission. Any state may follow any other.
enum class ToolCallAuthorizationState { noRisk, autoApproved, userApproved, userRejected, pendingAuthorization };

inline constexpr std::array<ToolCallAuthorizationState, 5> allToolCallAuthorizationStates{
    ToolCallAuthorizationState::noRisk, ToolCallAuthorizationState::autoApproved,
    ToolCallAuthorizationState::userApproved, ToolCallAuthorizationState::userRejected,
    ToolCallAuthorizationState::pendingAuthorization};

// The JSON text is the case name; fromString gives none for any other text.
std::string_view toString(ToolCallAuthorizationState state) noexcept;
std::optional<ToolCallAuthorizationState> toolCallAuthorizationStateFromString(std::string_view text) noexcept;
// The label the user sees ("无风险", "自动同意", "用户同意", "用户拒绝", "等待授权").
std::string_view displayName(ToolCallAuthorizationState state) noexcept;
inline constexpr bool isPending(ToolCallAuthorizationState state) noexcept {
  return state == ToolCallAuthorizationState::pendingAuthorization;
}

void to_json(nlohmann::json& value, const ToolCallAuthorizationState& state);
void to_json(nlohmann::ordered_json& value, const ToolCallAuthorizationState& state);
void from_json(const nlohmann::json& value, ToolCallAuthorizationState& state);
void from_json(const nlohmann::ordered_json& value, ToolCallAuthorizationState& state);

// One call of a tool that the model asked for, from the answer that names it until its result is
// known. `arguments` stays the JSON text the model gave; it is decoded only when a tool is asked
// something about the call.
struct ToolCall {
  std::string id;
  std::string name;
  std::string arguments;
  ToolCallAuthorizationState authorizationState = ToolCallAuthorizationState::pendingAuthorization;
  std::optional<ToolCallResult> result{};
  std::optional<std::string> displayDescription{};  // the tool's one-line summary, absent when blank

  bool hasResult() const noexcept { return result.has_value(); }

  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// JSON form: "id", "name" and "arguments" always, as strings (the arguments as escaped text, not as
// a nested object); "authorizationState" as its text, left out for `pendingAuthorization`; "result"
// and "displayDescription" only when present. Reading requires the three strings; a missing or
// null state reads as `pendingAuthorization`, a state text naming no case fails the record.
void to_json(nlohmann::json& value, const ToolCall& call);
void to_json(nlohmann::ordered_json& value, const ToolCall& call);
void from_json(const nlohmann::json& value, ToolCall& call);
void from_json(const nlohmann::ordered_json& value, ToolCall& call);

// A tool's answer to what should happen with the user's reply to a held call.
class ToolUserResponseAction {
 public:
  enum class Kind {
    reject,        // finish the call without running it, with an error result whose content is the reason
    returnAnswer,  // leave the answer to the tool manager's standard handling (the default)
    reexecute,     // drop any stored result and run the call now without asking again
  };

  ToolUserResponseAction() = default;  // returnAnswer
  static ToolUserResponseAction reject(std::string reason) {
    return ToolUserResponseAction(Kind::reject, std::move(reason));
  }
  static ToolUserResponseAction returnAnswer() { return {}; }
  static ToolUserResponseAction reexecute() { return ToolUserResponseAction(Kind::reexecute, {}); }

  Kind kind() const noexcept { return kind_; }
  // The reason of `reject`; empty for the other cases.
  const std::string& reason() const noexcept { return reason_; }

  friend bool operator==(const ToolUserResponseAction&, const ToolUserResponseAction&) = default;

 private:
  ToolUserResponseAction(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

  Kind kind_ = Kind::returnAnswer;
  std::string reason_;
};

}  // namespace kivo::kit_agent_tool
