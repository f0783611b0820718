#pragma once

#include <optional>
#include <string_view>

namespace kivo::provider_lifecycle_hooks {

// How a turn ended, as the turn-finished hooks learn it.
enum class TurnEndReason { completed, failed, cancelled, suspended };

// The raw text is the case name; fromString accepts exactly the four names (case-sensitive).
std::string_view toString(TurnEndReason reason) noexcept;
std::optional<TurnEndReason> turnEndReasonFromString(std::string_view text) noexcept;

}  // namespace kivo::provider_lifecycle_hooks
