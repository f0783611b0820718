/*
 * Renders a caught exception as text in two forms and builds the conversation's error message from
 * it. plainDescription rethrows the exception to find its type, hands the vendor, provider and
 * manager errors to the formatters above it, and falls back to localizedDescription for types it
 * does not list. errorMessage uses localizedDescription for the content, then rethrows on its own
 * to collect render details.
 */
#include "ProviderAgentLoop/AgentLoopErrorText.hpp"

#include <sstream>

#include "KitLLM/Records/LLMErrorRenderInfo.hpp"
#include "KitLLM/Records/LLMProviderError.hpp"
#include "KitLLM/Records/LLMToolCall.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/Cancellation.hpp"
#include "Platform/Http/URLError.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderLLMManager/LLMProviderManagerError.hpp"

namespace kivo::provider_agent_loop {

using kit_llm::LLMProviderError;
using kit_llm::VendorAPIError;
using provider_llm_manager::LLMProviderManagerError;

namespace {

// Puts the text in double quotes and escapes quotes and backslashes, so a value cannot seem to end
// early: say "hi" becomes "say \"hi\"". Other characters, line breaks included, pass through as
// they are.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A single associated value stands alone in the parentheses, several are labelled, and a case
// without values is just its name. A status 429 with summary slow down and a delay of 2.5 gives
// httpStatus(statusCode: 429, summary: "slow down", retryAfterSeconds: 2.5).
std::string vendorText(const VendorAPIError& error) {
  switch (error.kind()) {
    case VendorAPIError::Kind::missingAPIKey:
      return "missingAPIKey(" + quoted(error.provider()) + ")";
    case VendorAPIError::Kind::apiKeyAccessFailed:
      return "apiKeyAccessFailed(provider: " + quoted(error.provider()) + ", detail: " + quoted(error.detail()) + ")";
    case VendorAPIError::Kind::invalidBaseURL:
      return "invalidBaseURL(" + quoted(error.text()) + ")";
    case VendorAPIError::Kind::httpStatus: {
      std::ostringstream out;
      out << "httpStatus(statusCode: " << error.statusCode() << ", summary: " << quoted(error.summary())
          << ", retryAfterSeconds: ";
      // The delay is optional; its absence is spelled nil so that the label always has a value.
      if (auto delay = error.retryAfterSeconds()) {
        out << *delay;
      } else {
        out << "nil";
      }
      out << ")";
      return out.str();
    }
    case VendorAPIError::Kind::requestFailed:
      return "requestFailed(" + quoted(error.text()) + ")";
    case VendorAPIError::Kind::decodingFailed:
      return "decodingFailed(" + quoted(error.text()) + ")";
    case VendorAPIError::Kind::emptyResponse:
      return "emptyResponse";
    case VendorAPIError::Kind::incompleteStream:
      return "incompleteStream";
  }
  // Only a kind the switch does not list gets here, and it still yields a readable text.
  return error.description();
}

std::string providerText(const LLMProviderError& error) {
  switch (error.kind()) {
    case LLMProviderError::Kind::providerUnavailable:
      return "providerUnavailable(" + quoted(error.message()) + ")";
    case LLMProviderError::Kind::notConfigured:
      return "notConfigured";
    case LLMProviderError::Kind::emptyResponse:
      return "emptyResponse";
  }
  return error.description();
}

// Only the two not-found cases carry a payload. Since it is quoted, an empty one remains visible
// as "".
std::string managerText(const LLMProviderManagerError& error) {
  switch (error.kind()) {
    case LLMProviderManagerError::Kind::providerNotFound:
      return "providerNotFound(" + quoted(error.payload()) + ")";
    case LLMProviderManagerError::Kind::modelNotFound:
      return "modelNotFound(" + quoted(error.payload()) + ")";
    case LLMProviderManagerError::Kind::emptyProviderID:
      return "emptyProviderID";
    case LLMProviderManagerError::Kind::noProviderConfigured:
      return "noProviderConfigured";
  }
  return error.description();
}

}  // namespace

std::string AgentLoopErrorText::localizedDescription(std::exception_ptr error) {
  // The lookup may yield no text; the fallback keeps the result from being empty in that case.
  return platform::async::errorMessage(error).value_or("unknown error");
}

std::string AgentLoopErrorText::plainDescription(std::exception_ptr error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so this check has to come before the
  // try block.
  if (!error) return "unknown error";
  // Handlers are tried from top to bottom, so a type derived from one listed here must be placed
  // above its base, and the catch-all must stay last.
  try {
    std::rethrow_exception(error);
  } catch (const VendorAPIError& vendorError) {
    return vendorText(vendorError);
  } catch (const LLMProviderError& providerError) {
    return providerText(providerError);
  } catch (const LLMProviderManagerError& managerError) {
    return managerText(managerError);
  } catch (const kit_llm::LLMToolCallValidationError& validationError) {
    return "invalidArguments(toolCallID: " + quoted(validationError.toolCallID()) +
           ", toolName: " + quoted(validationError.toolName()) + ")";
  } catch (const AgentLoopError& loopError) {
    // Takes the case name, not what(), to match the notation of the other enumerated errors.
    return loopError.caseName();
  } catch (const platform::http::URLError& urlError) {
    return "URLError(code: " + std::to_string(static_cast<long>(urlError.code())) + ")";
  } catch (...) {
    // The exception_ptr still owns the exception here, so it can be examined a second time.
    return localizedDescription(error);
  }
}

provider_message::Message AgentLoopErrorText::errorMessage(platform::foundation::UUID conversationID,
                                                           platform::foundation::UUID turnID, std::exception_ptr error,
                                                           std::optional<std::string> providerID,
                                                           std::optional<std::string> reasoningContent) {
  // A fresh random id makes each call produce a separate message, even for the same error and
  // turn.
  provider_message::Message message{.id = platform::foundation::UUID::random(),
                                    .conversationID = conversationID,
                                    .role = provider_message::MessageRole::error,
                                    .content = localizedDescription(error),
                                    .createdAt = platform::foundation::Date::now(),
                                    .turnID = turnID};
  message.providerID = std::move(providerID);
  // Render details are matched through LLMErrorRenderInfo, whichever error type provides them. An
  // exception that does not match ends in the empty handler, which leaves both fields at their
  // defaults and lets the message be returned normally.
  try {
    std::rethrow_exception(error);
  } catch (const kit_llm::LLMErrorRenderInfo& info) {
    message.rawErrorDetail = info.rawErrorDetail();
    message.renderKind = info.renderKind();
  } catch (...) {
  }
  // Set outside the try block, so the reasoning is kept whether or not the error carried render
  // details.
  message.reasoningContent = std::move(reasoningContent);
  return message;
}

}  // namespace kivo::provider_agent_loop
