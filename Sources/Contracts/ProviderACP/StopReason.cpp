/*
 * Maps each stop reason to its wire text and back, and builds the JSON conversions on that pair.
 */
#include "ProviderACP/StopReason.hpp"

#include "ProviderACP/WireCoding.hpp"

namespace kivo::provider_acp {

std::string_view toString(StopReason reason) noexcept {
  switch (reason) {
    case StopReason::endTurn:
      return "end_turn";
    case StopReason::maxTokens:
      return "max_tokens";
    case StopReason::maxTurnRequests:
      return "max_turn_requests";
    case StopReason::refusal:
      return "refusal";
    case StopReason::cancelled:
      return "cancelled";
  }
  // Reached only by a value outside the enumerators, which is then written like an ordinary end of
  // turn.
  return "end_turn";
}

std::optional<StopReason> stopReasonFromString(std::string_view text) noexcept {
  return wire::caseNamed(allStopReasons, text);
}

KIVO_PROVIDER_ACP_ENUM_CODING(StopReason, stopReasonFromString)

}  // namespace kivo::provider_acp
