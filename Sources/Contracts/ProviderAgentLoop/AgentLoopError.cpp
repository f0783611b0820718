/*
 * Maps an AgentLoopError's kind to fixed texts: what() gives a full sentence, caseName() the bare
 * identifier used in plain descriptions. Both return string literals, so the pointers outlive the
 * error object.
 */
#include "ProviderAgentLoop/AgentLoopError.hpp"

namespace kivo::provider_agent_loop {

const char* AgentLoopError::what() const noexcept {
  switch (kind_) {
    case Kind::invalidResumeRequest:
      return "The resume request does not match a suspended tool call.";
    case Kind::invalidRetryRequest:
      return "The retry request does not match a failed turn.";
    case Kind::unsupportedStreaming:
      return "The selected LLM provider does not support streaming.";
  }
  // Reached only by a kind outside the enumerators.
  return "";
}

const char* AgentLoopError::caseName() const noexcept {
  switch (kind_) {
    case Kind::invalidResumeRequest:
      return "invalidResumeRequest";
    case Kind::invalidRetryRequest:
      return "invalidRetryRequest";
    case Kind::unsupportedStreaming:
      return "unsupportedStreaming";
  }
  return "";
}

}  // namespace kivo::provider_agent_loop
