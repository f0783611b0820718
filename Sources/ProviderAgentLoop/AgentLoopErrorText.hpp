#pragma once

#include <exception>
#include <string>

namespace kivo::provider_agent_loop {

// The texts the agent loop shows for an error it caught.
struct AgentLoopErrorText {
  AgentLoopErrorText() = delete;

  // The description users see (what() of the error).
  static std::string localizedDescription(std::exception_ptr error);

  // The error value as text: for the system's enumerated errors the case name, followed by its
  // associated values in parentheses when it has any ("emptyResponse",
  // `httpStatus(statusCode: 500, summary: "busy", retryAfterSeconds: nil)`); for a URL-loading
  // error "URLError(code: -1001)"; for anything else its description.
  static std::string plainDescription(std::exception_ptr error);
};

}  // namespace kivo::provider_agent_loop
