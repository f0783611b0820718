#pragma once

#include <string>
#include <utility>

namespace kivo::provider_tool_manager {

// What a tool manager decides for one call before it runs. Equal when the cases are and, for
// `blocked`, the reasons are.
class ToolAuthorizationDecision {
 public:
  enum class Kind { blocked, autoApproved, requiresUserApproval };

  static ToolAuthorizationDecision blocked(std::string reason) { return {Kind::blocked, std::move(reason)}; }
  static ToolAuthorizationDecision autoApproved() { return {Kind::autoApproved, {}}; }
  static ToolAuthorizationDecision requiresUserApproval() { return {Kind::requiresUserApproval, {}}; }

  Kind kind() const noexcept { return kind_; }
  // Why the call must not run; empty for the other cases.
  const std::string& reason() const noexcept { return reason_; }

  friend bool operator==(const ToolAuthorizationDecision&, const ToolAuthorizationDecision&) = default;

 private:
  ToolAuthorizationDecision(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}

  Kind kind_;
  std::string reason_;
};

}  // namespace kivo::provider_tool_manager
