#pragma once

// When a failed model request is tried again, and after how long.
//
// Retryable HTTP statuses: 429 and 500...599. Retryable transport failures, by URL-loading error
// code: -1001 timed out, -1009 not connected to the internet, -1004 cannot connect to host, -1005
// network connection lost, -1200 secure connection failed. Everything else (-1003 host not found,
// -1202 untrusted certificate, -999 cancelled, ...) is final.

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace kivo::kit_llm {

struct ProviderRetryDecision {
  bool shouldRetry = false;
  // Absent: the caller's back-off decides the wait.
  std::optional<double> delaySeconds;

  static const ProviderRetryDecision doNotRetry;

  bool operator==(const ProviderRetryDecision&) const = default;
};

inline const ProviderRetryDecision ProviderRetryDecision::doNotRetry{false, std::nullopt};

// Exponential back-off with jitter, used when the server gave no usable Retry-After.
struct ProviderRetryBackoff {
  // base × 2^(attempt − 1) (the first attempt is 1; attempts below 1 count as 1); 0 when the base is
  // not above 0. A result too large for a double saturates at the largest finite double.
  static double cap(double base, std::int64_t attempt);

  // c/2 + u × c/2 with c = cap(base, attempt) and u = randomUnit bounded to [0, 1]; 0 when the base
  // or the cap is not above 0.
  static double delay(double base, std::int64_t attempt, double randomUnit);
};

struct ProviderRetryPolicy {
  static bool isRetryableStatus(std::int64_t statusCode) noexcept;
  static bool isRetryableURLErrorCode(std::int64_t code) noexcept;

  // No retry when attempt ≥ maxAttempts, without a status, or for a status that is not retryable.
  // Otherwise a retry, after `retryAfter` when it is present and above 0.
  static ProviderRetryDecision decision(std::optional<std::int64_t> statusCode, std::optional<double> retryAfter,
                                        std::int64_t attempt, std::int64_t maxAttempts);

  // The transport-failure rule over the failure's URL-loading error code (absent: an error without a
  // code, never retried): a retry without delay for the retryable codes while attempt < maxAttempts.
  static ProviderRetryDecision decisionForNetworkErrorCode(std::optional<std::int64_t> code, std::int64_t attempt,
                                                           std::int64_t maxAttempts);

  // The same rule over an error value: its `code()` is compared when it has one (the URL session's
  // `URLError` has); an error without a code is never retried.
  template <typename Error>
  static ProviderRetryDecision decisionForNetworkError(const Error& error, std::int64_t attempt,
                                                       std::int64_t maxAttempts) {
    return decisionForNetworkErrorCode(errorCode(error), attempt, maxAttempts);
  }

  template <typename Error>
  static std::optional<std::int64_t> errorCode(const Error& error) {
    if constexpr (requires { static_cast<std::int64_t>(error.code()); }) {
      return static_cast<std::int64_t>(error.code());
    } else {
      return std::nullopt;
    }
  }
};

}  // namespace kivo::kit_llm
