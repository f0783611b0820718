/*
 * Decides on a retry by the dynamic type of the error: service errors first, then vendor HTTP
 * errors, then other errors that carry an HTTP status. The first type that settles the case ends
 * the search. Cases with a status share one status rule; what is left goes to the network-code
 * rule of ProviderRetryPolicy.
 */
#include "KitLLM/Service/AdapterRetryDecision.hpp"

#include "KitLLM/Records/LLMServiceError.hpp"
#include "KitLLM/Service/ProviderHTTPError.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"

namespace kivo::kit_llm::detail {

namespace {

ProviderRetryDecision statusRule(std::optional<std::int64_t> status, std::optional<double> delay, std::int64_t attempt,
                                 std::int64_t maxAttempts) {
  if (!status || attempt >= maxAttempts || !ProviderRetryPolicy::isRetryableStatus(*status)) {
    return ProviderRetryDecision::doNotRetry;
  }
  if (delay && *delay > 0) return {true, delay};
  return {true, std::nullopt};
}

}  // namespace

ProviderRetryDecision adapterRetryDecision(const std::exception* error, std::optional<std::int64_t> networkErrorCode,
                                           std::optional<std::int64_t> statusCode, std::int64_t attempt,
                                           std::int64_t maxAttempts, std::optional<double> retryAfter) {
  // A dynamic_cast of a null pointer gives null, so a null `error` falls through the type tests to
  // the network-code rule.
  if (const auto* service = dynamic_cast<const LLMServiceError*>(error)) {
    if (service->kind() != LLMServiceError::Kind::requestFailed) return ProviderRetryDecision::doNotRetry;
    return statusRule(service->statusCode() ? service->statusCode() : statusCode, retryAfter, attempt, maxAttempts);
  }
  if (const auto* vendor = dynamic_cast<const VendorAPIError*>(error);
      vendor != nullptr && vendor->kind() == VendorAPIError::Kind::httpStatus) {
    // A vendor delay of 0 still takes precedence over `retryAfter`: with 0 here and 5 there, the
    // decision is a retry without a delay.
    const auto delay = vendor->retryAfterSeconds() ? vendor->retryAfterSeconds() : retryAfter;
    return statusRule(vendor->statusCode(), delay, attempt, maxAttempts);
  }
  if (const auto* provider = dynamic_cast<const LLMHTTPErrorProviding*>(error)) {
    // An error that reports no status is not final here; its network code still decides.
    if (const auto status = provider->statusCode()) return statusRule(status, retryAfter, attempt, maxAttempts);
  }
  return ProviderRetryPolicy::decisionForNetworkErrorCode(networkErrorCode, attempt, maxAttempts);
}

}  // namespace kivo::kit_llm::detail
