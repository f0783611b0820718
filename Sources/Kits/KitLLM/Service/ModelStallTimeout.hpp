#pragma once

namespace kivo::kit_llm {

// How long a model request may stay silent, no byte of its answer arriving, before it fails as
// timed out (the request's idle time-out): KIVO_MODEL_STALL_TIMEOUT in seconds when it is a finite
// number above 0, else 60. Read once, at the first request.
struct ModelStallTimeout {
  ModelStallTimeout() = delete;

  static constexpr const char* variable = "KIVO_MODEL_STALL_TIMEOUT";
  static constexpr double defaultSeconds = 60;

  static double seconds();
};

}  // namespace kivo::kit_llm
