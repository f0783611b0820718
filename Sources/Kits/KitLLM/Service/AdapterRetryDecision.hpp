#pragma once

// The retry rule both wire adapters offer to their callers, over any error value.

#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>

#include "KitLLM/Service/ProviderRetryPolicy.hpp"

namespace kivo::kit_llm {

namespace detail {

// `error` is null when the error is not a std::exception; `networkErrorCode` is its URL-loading
// error code, when it has one.
ProviderRetryDecision adapterRetryDecision(const std::exception* error, std::optional<std::int64_t> networkErrorCode,
                                           std::optional<std::int64_t> statusCode, std::int64_t attempt,
                                           std::int64_t maxAttempts, std::optional<double> retryAfter);

}  // namespace detail

// First matching rule (a retryable status is 429 or 500...599; "the delay" is `retryAfter` when it
// is above 0):
// 1. LLMServiceError::requestFailed: its own status, else `statusCode`; retry with the delay while
//    attempt < maxAttempts and the status is retryable.
// 2. Any other LLMServiceError: no retry.
// 3. VendorAPIError::httpStatus: as 1 with its status; the delay is its own retry-after, else
//    `retryAfter`, used when above 0.
// 4. An LLMHTTPErrorProviding error with a status: as 1 with that status.
// 5. Otherwise the transport rule over the error's `code()` (no code: no retry).
template <typename Error>
ProviderRetryDecision adapterRetryDecision(const Error& error, std::optional<std::int64_t> statusCode,
                                           std::int64_t attempt, std::int64_t maxAttempts,
                                           std::optional<double> retryAfter) {
  const std::exception* asException = nullptr;
  if constexpr (std::is_base_of_v<std::exception, Error>) asException = &error;
  return detail::adapterRetryDecision(asException, ProviderRetryPolicy::errorCode(error), statusCode, attempt,
                                      maxAttempts, retryAfter);
}

}  // namespace kivo::kit_llm
