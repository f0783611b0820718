#pragma once

#include <exception>
#include <optional>
#include <string>

#include "Platform/Foundation/UUID.hpp"
#include "ProviderMessage/Message.hpp"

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
  // The error row a failed model request leaves in the conversation: role error, the localized
  // description as content, the render kind and detail of an error that carries them, and the
  // reasoning of an answer that was rejected.
  static provider_message::Message errorMessage(platform::foundation::UUID conversationID,
                                                platform::foundation::UUID turnID, std::exception_ptr error,
                                                std::optional<std::string> providerID,
                                                std::optional<std::string> reasoningContent);
};

}  // namespace kivo::provider_agent_loop
