/*
 * Answers whether a failed attempt is retried, and computes back-off waits. The decisions carry a
 * delay only when the server's own is usable; the back-off functions are separate, and the caller
 * supplies their random number, so equal arguments give equal waits.
 */
#include "KitLLM/Service/ProviderRetryPolicy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo::kit_llm {

double ProviderRetryBackoff::cap(double base, std::int64_t attempt) {
  // Written as a negation so that a NaN base gives 0 as well.
  if (!(base > 0)) return 0;
  // An exponent past 2100 overflows any positive double; clamping it keeps ldexp's argument in range.
  const std::int64_t exponent = attempt < 1 ? 0 : std::min<std::int64_t>(attempt - 1, 2100);
  // Doubles the base per attempt: base 2 at attempt 3 gives 2 × 2^2 = 8.
  const double value = std::ldexp(base, static_cast<int>(exponent));
  return std::isfinite(value) ? value : std::numeric_limits<double>::max();
}

double ProviderRetryBackoff::delay(double base, std::int64_t attempt, double randomUnit) {
  if (!(base > 0)) return 0;
  const double c = cap(base, attempt);
  if (!(c > 0)) return 0;
  // std::clamp would let NaN through, so NaN is mapped to 0 first.
  const double u = std::isnan(randomUnit) ? 0 : std::clamp(randomUnit, 0.0, 1.0);
  // The wait lies in the upper half of the cap: with a cap of 8, u = 0 gives 4, 0.5 gives 6 and 1
  // gives 8.
  return c / 2 + u * (c / 2);
}

bool ProviderRetryPolicy::isRetryableStatus(std::int64_t statusCode) noexcept {
  return statusCode == 429 || (statusCode >= 500 && statusCode <= 599);
}

bool ProviderRetryPolicy::isRetryableURLErrorCode(std::int64_t code) noexcept {
  switch (code) {
    case -1001:  // timed out
    case -1009:  // not connected to the internet
    case -1004:  // cannot connect to host
    case -1005:  // network connection lost
    case -1200:  // secure connection failed
      return true;
    default:
      return false;
  }
}

ProviderRetryDecision ProviderRetryPolicy::decision(std::optional<std::int64_t> statusCode,
                                                    std::optional<double> retryAfter, std::int64_t attempt,
                                                    std::int64_t maxAttempts) {
  // `maxAttempts` counts the first try: with 3, failures of attempts 1 and 2 may be retried, that
  // of attempt 3 may not.
  if (attempt >= maxAttempts || !statusCode || !isRetryableStatus(*statusCode)) {
    return ProviderRetryDecision::doNotRetry;
  }
  if (retryAfter && *retryAfter > 0) return {true, retryAfter};
  return {true, std::nullopt};
}

ProviderRetryDecision ProviderRetryPolicy::decisionForNetworkErrorCode(std::optional<std::int64_t> code,
                                                                       std::int64_t attempt, std::int64_t maxAttempts) {
  if (attempt >= maxAttempts || !code || !isRetryableURLErrorCode(*code)) return ProviderRetryDecision::doNotRetry;
  return {true, std::nullopt};
}

}  // namespace kivo::kit_llm
