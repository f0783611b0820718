/*
 * Resolves the limit in a function-local static, so concurrent first callers share one
 * initialisation and later changes to the variable have no effect.
 */
#include "KitLLM/Service/ModelStallTimeout.hpp"

#include "Platform/Foundation/EnvironmentSeconds.hpp"

namespace kivo::kit_llm {

double ModelStallTimeout::seconds() {
  static const double limit = [] {
    const auto configured = platform::foundation::secondsFromEnvironment(variable);
    return configured && *configured > 0 ? *configured : defaultSeconds;
  }();
  return limit;
}

}  // namespace kivo::kit_llm
