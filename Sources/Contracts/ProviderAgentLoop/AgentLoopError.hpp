#pragma once

#include <cstddef>
#include <exception>
#include <functional>

namespace kivo::provider_agent_loop {

// The error of the agent-loop contract. what():
// - invalidResumeRequest: "The resume request does not match a suspended tool call."
// - invalidRetryRequest: "The retry request does not match a failed turn."
// - unsupportedStreaming: "The selected LLM provider does not support streaming."
// Equal (and hashing alike) exactly when the cases are.
class AgentLoopError : public std::exception {
 public:
  enum class Kind { invalidResumeRequest, invalidRetryRequest, unsupportedStreaming };

  explicit AgentLoopError(Kind kind) noexcept : kind_(kind) {}
  static AgentLoopError invalidResumeRequest() noexcept { return AgentLoopError(Kind::invalidResumeRequest); }
  static AgentLoopError invalidRetryRequest() noexcept { return AgentLoopError(Kind::invalidRetryRequest); }
  static AgentLoopError unsupportedStreaming() noexcept { return AgentLoopError(Kind::unsupportedStreaming); }

  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override;
  // The case name, as the error's plain description.
  const char* caseName() const noexcept;

  friend bool operator==(const AgentLoopError& a, const AgentLoopError& b) noexcept { return a.kind_ == b.kind_; }

 private:
  Kind kind_;
};

}  // namespace kivo::provider_agent_loop

template <>
struct std::hash<kivo::provider_agent_loop::AgentLoopError> {
  std::size_t operator()(const kivo::provider_agent_loop::AgentLoopError& error) const noexcept {
    return static_cast<std::size_t>(error.kind());
  }
};
