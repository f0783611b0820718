#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_agent_tool {

// The kinds of suspension a held tool call can cause.
struct ToolSuspensionKind {
  ToolSuspensionKind() = delete;
  static constexpr std::string_view permission = "permission";
};

// The question handed around, as a small JSON text, while a tool call waits for the user: which call
// it belongs to, the kind of interaction, the question, the answer options and the answer mode.
struct ToolInteractionPayload {
  std::string toolCallID;  // JSON key "toolCallId"
  std::string kind;        // "permission" for an approval
  std::string question;
  std::vector<std::string> options;
  std::string mode;  // "yes_no" for an approval

  friend bool operator==(const ToolInteractionPayload&, const ToolInteractionPayload&) = default;

  // The permission question for a held call: "此操作被判定为<risk>，是否允许执行？\n<summary>" with the
  // options "允许" and "拒绝" and the mode "yes_no". Callers pass "approval:" + the call's id, the
  // risk level's display name and the call's summary (or the tool's name).
  static ToolInteractionPayload approvalQuestion(std::string toolCallID, std::string_view riskText,
                                                 std::string_view summary);

  // Compact JSON with the keys "toolCallId", "kind", "question", "options", "mode" in this order;
  // "Unable to create tool interaction request." if it cannot be written. Never fails.
  std::string encodedText() const;

  // The lenient readers: they never fail, and an absent text, a text that is not JSON or whose top
  // level is not an object gives false or none.
  //
  // A payload when "kind" is exactly the string "permission": "toolCallId" (else "toolCallID") when a
  // string, else empty; "question" when a string, else empty; "options" when an array of strings
  // only, else empty; "mode" when a string, else "yes_no".
  static std::optional<ToolInteractionPayload> permissionRequest(std::string_view text);
  // The value of "kind" when it is a string.
  static std::optional<std::string> kindOf(std::optional<std::string_view> text);
  // True when "kind" is a string, any string (an ordinary tool output shaped so counts too).
  static bool isInteractionText(std::optional<std::string_view> text);
  // True when "kind" is exactly "permission".
  static bool isPermissionRequest(std::optional<std::string_view> text);
  static bool isJSONObjectText(std::optional<std::string_view> text);
};

// JSON form (see encodedText); reading requires all five keys with values of the right type.
void to_json(nlohmann::json& value, const ToolInteractionPayload& payload);
void to_json(nlohmann::ordered_json& value, const ToolInteractionPayload& payload);
void from_json(const nlohmann::json& value, ToolInteractionPayload& payload);
void from_json(const nlohmann::ordered_json& value, ToolInteractionPayload& payload);

}  // namespace kivo::kit_agent_tool
