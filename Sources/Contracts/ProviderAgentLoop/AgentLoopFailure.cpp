/*
 * Sorts the exception behind a failed model request into a failure kind and carries the result to
 * and from JSON. fromError sets the message first, then chooses by exception type; vendor errors
 * go on to classifyVendorError, which passes HTTP statuses to kindOfHTTPStatus. isRetryable looks
 * at nothing but the resulting kind, so the classification settles whether a failure counts as
 * retryable. One table of texts serves both naming and parsing.
 */
#include "ProviderAgentLoop/AgentLoopFailure.hpp"

#include <array>
#include <utility>

#include "KitLLM/Records/LLMProviderError.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Http/URLError.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "ProviderAgentLoop/AgentLoopErrorText.hpp"

namespace kivo::provider_agent_loop {

using Kind = AgentLoopFailure::Kind;
using kit_llm::LLMProviderError;
using kit_llm::VendorAPIError;
using platform::json::JsonError;

namespace {

// The size must equal the number of rows. A size larger than the list would add zero-initialized
// entries that pair Kind::network with an empty text, and "" would then parse as network. A kind
// without a row is written as "unknown".
constexpr std::array<std::pair<Kind, std::string_view>, 12> kindTexts{{
    {Kind::network, "network"},
    {Kind::timeout, "timeout"},
    {Kind::rateLimited, "rateLimited"},
    {Kind::server, "server"},
    {Kind::incompleteStream, "incompleteStream"},
    {Kind::decoding, "decoding"},
    {Kind::emptyResponse, "emptyResponse"},
    {Kind::authentication, "authentication"},
    {Kind::configuration, "configuration"},
    {Kind::contextLimit, "contextLimit"},
    {Kind::request, "request"},
    {Kind::unknown, "unknown"},
}};

// Plain substring search: needles must be lower case, because the text has already been lowered.
bool containsAny(const std::string& lowered, std::initializer_list<std::string_view> needles) {
  for (auto needle : needles) {
    if (lowered.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string lowercased(const std::string& text) { return platform::unicode::lowercased(text); }

// Matches wording anywhere in the summary, so "Maximum context length exceeded" passes because it
// contains "context".
bool passesContextLimitTest(const std::string& summary) {
  return containsAny(lowercased(summary),
                     {"context", "token limit", "maximum token", "too many tokens", "prompt is too long"});
}

// The spelling "timedout" catches an identifier such as timedOut once it is lowered.
bool passesTimeoutTest(const std::string& text) {
  return containsAny(lowercased(text), {"timed out", "timeout", "timedout"});
}

// The order decides overlaps. 504 is tested before the 5xx range, which would make it server. The
// summary is consulted last: a 429 saying "too many tokens" stays rateLimited, a 400 saying
// "prompt is too long" becomes contextLimit, and a 404 saying "not found" becomes request.
Kind kindOfHTTPStatus(int statusCode, const std::string& summary) {
  if (statusCode == 408 || statusCode == 504) return Kind::timeout;
  if (statusCode == 425 || statusCode == 429) return Kind::rateLimited;
  if (statusCode >= 500 && statusCode <= 599) return Kind::server;
  if (statusCode == 401 || statusCode == 403) return Kind::authentication;
  if (passesContextLimitTest(summary)) return Kind::contextLimit;
  return Kind::request;
}

// Expects a failure whose kind is still unknown, since an error kind the switch does not list
// leaves it unchanged.
void classifyVendorError(const VendorAPIError& error, AgentLoopFailure& failure) {
  switch (error.kind()) {
    case VendorAPIError::Kind::missingAPIKey:
    case VendorAPIError::Kind::apiKeyAccessFailed:
      failure.kind = Kind::authentication;
      return;
    case VendorAPIError::Kind::invalidBaseURL:
      failure.kind = Kind::configuration;
      return;
    case VendorAPIError::Kind::httpStatus:
      // The status and delay are filled in only for this case; for other errors both stay absent.
      failure.kind = kindOfHTTPStatus(error.statusCode(), error.summary());
      failure.httpStatusCode = error.statusCode();
      failure.retryAfterSeconds = error.retryAfterSeconds();
      return;
    case VendorAPIError::Kind::requestFailed:
      // No code is consulted here, so a timeout is recognised by its wording. Both outcomes are
      // retryable, so the choice affects the reported kind but not isRetryable.
      failure.kind = passesTimeoutTest(error.text()) ? Kind::timeout : Kind::network;
      return;
    case VendorAPIError::Kind::decodingFailed:
      failure.kind = Kind::decoding;
      return;
    case VendorAPIError::Kind::emptyResponse:
      failure.kind = Kind::emptyResponse;
      return;
    case VendorAPIError::Kind::incompleteStream:
      failure.kind = Kind::incompleteStream;
      return;
  }
}

}  // namespace

std::string_view toString(Kind kind) noexcept {
  for (const auto& [candidate, text] : kindTexts) {
    if (candidate == kind) return text;
  }
  return "unknown";
}

// The text "unknown" gives Kind::unknown, while an unlisted text gives no value, so callers can
// tell the two apart.
std::optional<Kind> agentLoopFailureKindFromString(std::string_view text) noexcept {
  for (const auto& [kind, candidate] : kindTexts) {
    if (candidate == text) return kind;
  }
  return std::nullopt;
}

AgentLoopFailure AgentLoopFailure::fromError(std::exception_ptr error, std::optional<std::string> providerID,
                                             std::optional<std::string> modelName) {
  // The message, provider and model are set before the error is examined, so every return path
  // carries them.
  AgentLoopFailure failure{.kind = Kind::unknown,
                           .message = AgentLoopErrorText::localizedDescription(error),
                           .providerID = std::move(providerID),
                           .modelName = std::move(modelName)};
  // A null exception_ptr must not be rethrown; it is reported with kind unknown.
  if (!error) return failure;
  try {
    std::rethrow_exception(error);
  } catch (const platform::http::URLError& urlError) {
    failure.kind = urlError.code() == platform::http::URLError::timedOut ? Kind::timeout : Kind::network;
  } catch (const VendorAPIError& vendorError) {
    classifyVendorError(vendorError, failure);
  } catch (const LLMProviderError& providerError) {
    // Other provider errors, such as notConfigured, keep the kind unknown and are therefore not
    // retryable.
    if (providerError.kind() == LLMProviderError::Kind::emptyResponse) failure.kind = Kind::emptyResponse;
  } catch (...) {
  }
  return failure;
}

bool AgentLoopFailure::isRetryable() const noexcept {
  switch (kind) {
    case Kind::network:
    case Kind::timeout:
    case Kind::rateLimited:
    case Kind::server:
    case Kind::incompleteStream:
    case Kind::decoding:
    case Kind::emptyResponse:
      return true;
    // A newly added kind is not retryable until it is listed above.
    default:
      return false;
  }
}

void to_json(nlohmann::json& value, const Kind& kind) { value = std::string(toString(kind)); }

void from_json(const nlohmann::json& value, Kind& kind) {
  auto text = platform::json::decode<std::string>(value);
  auto parsed = agentLoopFailureKindFromString(text);
  // Matching is exact, so "Timeout" is rejected although "timeout" is valid. A JSON value that is
  // not a string has already failed in decode.
  if (!parsed) throw JsonError(JsonError::Kind::invalidValue, "unknown failure kind \"" + text + "\"");
  kind = *parsed;
}

void to_json(nlohmann::json& value, const AgentLoopFailure& failure) {
  value = nlohmann::json::object();
  value["kind"] = failure.kind;
  value["message"] = failure.message;
  platform::json::setOptional(value, "providerID", failure.providerID);
  platform::json::setOptional(value, "modelName", failure.modelName);
  platform::json::setOptional(value, "httpStatusCode", failure.httpStatusCode);
  platform::json::setOptional(value, "retryAfterSeconds", failure.retryAfterSeconds);
}

void from_json(const nlohmann::json& value, AgentLoopFailure& failure) {
  // Reading into a local keeps the caller's failure untouched when a key throws. On success the
  // whole value is replaced, so optional fields missing from the JSON end up absent and keep
  // nothing from before.
  AgentLoopFailure read;
  read.kind = platform::json::require<Kind>(value, "kind");
  read.message = platform::json::require<std::string>(value, "message");
  read.providerID = platform::json::getOptional<std::string>(value, "providerID");
  read.modelName = platform::json::getOptional<std::string>(value, "modelName");
  read.httpStatusCode = platform::json::getOptional<std::int64_t>(value, "httpStatusCode");
  read.retryAfterSeconds = platform::json::getOptional<double>(value, "retryAfterSeconds");
  failure = std::move(read);
}

}  // namespace kivo::provider_agent_loop
