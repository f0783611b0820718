/*
 * Recognises API-key failures by comparing a message's render kind and text prefixes. Both tests
 * first require an error message, so ordinary chat text quoting the same words does not match.
 */
#include "PluginLLMManager/LLMProviderAPIKeyMessage.hpp"

#include "KitLLM/Records/LLMErrorRenderInfo.hpp"

namespace kivo::plugin_llm_manager {

using provider_message::Message;
using provider_message::MessageRole;

namespace {

bool isErrorMessage(const Message& message) { return message.role == MessageRole::error || message.isError; }

}  // namespace

std::string_view LLMProviderAPIKeyMessage::missingRenderKind() { return kit_llm::LLMErrorRenderKind::apiKeyMissing; }

std::string_view LLMProviderAPIKeyMessage::accessFailedRenderKind() {
  return kit_llm::LLMErrorRenderKind::apiKeyAccessFailed;
}

bool LLMProviderAPIKeyMessage::isMissingAPIKey(const Message& message) {
  if (!isErrorMessage(message)) return false;
  // The suffix test also admits longer kinds, such as "some-provider-api-key-missing".
  if (message.renderKind &&
      (*message.renderKind == missingRenderKind() || message.renderKind->ends_with("api-key-missing"))) {
    return true;
  }
  if (message.rawErrorDetail && message.rawErrorDetail->starts_with(missingDetailPrefix)) return true;
  return message.content.starts_with(missingDescriptionPrefix);
}

bool LLMProviderAPIKeyMessage::isAPIKeyAccessFailed(const Message& message) {
  // An empty optional compares unequal to the kind, so a message without a render kind needs no
  // check of its own.
  return isErrorMessage(message) && message.renderKind == accessFailedRenderKind();
}

}  // namespace kivo::plugin_llm_manager
