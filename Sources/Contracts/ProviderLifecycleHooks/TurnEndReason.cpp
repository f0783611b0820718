/*
 * Maps turn end reasons to their case names and back; a new reason must be added to both
 * functions.
 */
#include "ProviderLifecycleHooks/TurnEndReason.hpp"

#include "Platform/Foundation/EnumCases.hpp"

namespace kivo::provider_lifecycle_hooks {

std::string_view toString(TurnEndReason reason) noexcept {
  switch (reason) {
    case TurnEndReason::completed:
      return "completed";
    case TurnEndReason::failed:
      return "failed";
    case TurnEndReason::cancelled:
      return "cancelled";
    case TurnEndReason::suspended:
      return "suspended";
  }
  // Reached only by a value outside the four cases, such as one made by a cast.
  return "completed";
}

std::optional<TurnEndReason> turnEndReasonFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed(
      {TurnEndReason::completed, TurnEndReason::failed, TurnEndReason::cancelled, TurnEndReason::suspended}, text);
}

}  // namespace kivo::provider_lifecycle_hooks
