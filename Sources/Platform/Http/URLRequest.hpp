#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "Platform/Http/HTTPHeaders.hpp"

namespace kivo::platform::http {

// Seconds, as the platform counts time-outs.
using TimeInterval = std::chrono::duration<double>;

// One HTTP request as the caller prepared it. Only http and https URLs are loaded.
struct URLRequest {
  std::string url;
  std::string httpMethod = "GET";
  // Sent in this order. Names must be HTTP tokens and values must not hold CR, LF or NUL; the
  // session refuses the request otherwise (std::invalid_argument) rather than send a split header.
  HTTPHeaders headers;
  std::string httpBody;
  // The idle time-out: the request fails with `timedOut` when no byte arrives (or leaves) for this
  // long. Absent: the session's `timeoutIntervalForRequest`. Zero or less: no idle limit.
  std::optional<TimeInterval> timeoutInterval;

  bool operator==(const URLRequest&) const = default;
};

}  // namespace kivo::platform::http
