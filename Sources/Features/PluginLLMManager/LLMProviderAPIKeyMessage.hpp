#pragma once

#include <string_view>

#include "ProviderMessage/Message.hpp"

namespace kivo::plugin_llm_manager {

// Which chat error messages report an API-key failure, and so are shown as an API-key card.
// Both tests read only the message given (any thread); every comparison is exact and nothing is
// trimmed.
struct LLMProviderAPIKeyMessage {
  LLMProviderAPIKeyMessage() = delete;

  static std::string_view missingRenderKind();
  static std::string_view accessFailedRenderKind();
  static constexpr std::string_view missingDetailPrefix = "Missing API key for:";
  static constexpr std::string_view missingDescriptionPrefix = "missingAPIKey(\"";

  // An error message (role error, or marked failed) whose render kind is the missing-key kind or
  // ends with "api-key-missing", else whose raw detail begins with "Missing API key for:", else
  // whose content begins with `missingAPIKey("`.
  static bool isMissingAPIKey(const provider_message::Message& message);
  // An error message whose render kind is exactly the access-failed kind.
  static bool isAPIKeyAccessFailed(const provider_message::Message& message);
};

}  // namespace kivo::plugin_llm_manager
