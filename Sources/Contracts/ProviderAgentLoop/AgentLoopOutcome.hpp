#pragma once

#include <string>
#include <utility>

namespace kivo::provider_agent_loop {

// How a turn ended, as returned to whoever started, resumed or awaited it:
// - failed: the text is the reason (for example "turn already running");
// - suspended: the text is the suspension's id;
// - completed: the model answered without further tool calls;
// - cancelled.
// Equal when the cases are and, for failed and suspended, the texts are.
class AgentLoopOutcome {
 public:
  enum class Kind { failed, suspended, completed, cancelled };

  static AgentLoopOutcome failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
  static AgentLoopOutcome suspended(std::string suspensionID) { return {Kind::suspended, std::move(suspensionID)}; }
  static AgentLoopOutcome completed() { return {Kind::completed, {}}; }
  static AgentLoopOutcome cancelled() { return {Kind::cancelled, {}}; }

  Kind kind() const noexcept { return kind_; }
  // The reason of failed or the suspension id of suspended; empty otherwise.
  const std::string& text() const noexcept { return text_; }

  friend bool operator==(const AgentLoopOutcome&, const AgentLoopOutcome&) = default;

 private:
  AgentLoopOutcome(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

}  // namespace kivo::provider_agent_loop
