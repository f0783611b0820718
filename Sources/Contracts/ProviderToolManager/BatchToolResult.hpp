#pragma once

#include <string>
#include <utility>

#include "KitAgentTool/ToolCallResult.hpp"

namespace kivo::provider_tool_manager {

// What became of one call of a tool batch:
// - executed: the manager ran the call (or answered it without a tool); `result()` is its final
//   result, error results included;
// - blocked: the call did not run; `text()` is the reason to report in its place;
// - needsUserResponse: the call waits for the user; `text()` is the question as JSON text (a tool
//   interaction payload).
// Batch results live only between a batch executor and its caller: no equality, no JSON form.
class BatchToolResult {
 public:
  enum class Kind { executed, blocked, needsUserResponse };

  static BatchToolResult executed(kit_agent_tool::ToolCallResult result) {
    return BatchToolResult(Kind::executed, std::move(result), {});
  }
  static BatchToolResult blocked(std::string reason) { return BatchToolResult(Kind::blocked, {}, std::move(reason)); }
  static BatchToolResult needsUserResponse(std::string payload) {
    return BatchToolResult(Kind::needsUserResponse, {}, std::move(payload));
  }

  Kind kind() const noexcept { return kind_; }
  // The result of `executed` (an empty result for the other cases).
  const kit_agent_tool::ToolCallResult& result() const noexcept { return result_; }
  // The reason of `blocked` or the payload of `needsUserResponse` (empty for `executed`).
  const std::string& text() const noexcept { return text_; }
  const std::string& reason() const noexcept { return text_; }
  const std::string& payload() const noexcept { return text_; }

 private:
  BatchToolResult(Kind kind, kit_agent_tool::ToolCallResult result, std::string text)
      : kind_(kind), result_(std::move(result)), text_(std::move(text)) {}

  Kind kind_;
  kit_agent_tool::ToolCallResult result_;
  std::string text_;
};

}  // namespace kivo::provider_tool_manager
