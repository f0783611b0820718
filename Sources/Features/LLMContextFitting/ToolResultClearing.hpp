#pragma once

#include <cstdint>
#include <map>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "ProviderMessage/Message.hpp"

namespace kivo::llm_context_fitting {

// What an old, cleared tool result says instead of its content.
inline constexpr std::string_view clearedToolResultText = "[Old tool result content cleared]";

// Tools whose old results may be cleared; results of every other tool are kept.
bool isClearableTool(std::string_view toolName);

// The estimate (calibrated) from which clearing is tried for a hard threshold H:
// max(0, min(H - 2000, floor(0.9 H))).
std::int64_t toolResultClearingTrigger(std::int64_t hardThreshold);

// The history with the content of old results of clearable tools replaced by the cleared text, or
// none when no clearing is due or it would save fewer than 256 raw tokens. Clearing is due when the
// estimate reaches the trigger or the newest message is an hour old (or has no date). The 5 newest
// tool results are always kept, as are results whose call is not found; only contents change.
std::optional<std::vector<provider_message::Message>> clearOldToolResults(
    const std::vector<provider_message::Message>& history, std::int64_t estimate, std::int64_t hardThreshold,
    std::optional<platform::foundation::Date> lastMessageDate, platform::foundation::Date now);

// The same clearing done on the history itself (no copy); true when it cleared.
bool clearOldToolResultsInPlace(std::vector<provider_message::Message>& history, std::int64_t estimate,
                                std::int64_t hardThreshold, std::optional<platform::foundation::Date> lastMessageDate,
                                platform::foundation::Date now);

// The positions in `history` (pointers to its messages) of the results the same clearing empties,
// given where in it its tool results stand and its answers that carry calls (ascending): the work
// follows the tool traffic, not the history's length. None when it clears nothing.
std::optional<std::vector<std::size_t>> toolResultsToClear(const std::vector<const provider_message::Message*>& history,
                                                           const std::vector<std::size_t>& callPositions,
                                                           const std::vector<std::size_t>& resultPositions,
                                                           std::int64_t estimate, std::int64_t hardThreshold,
                                                           std::optional<platform::foundation::Date> lastMessageDate,
                                                           platform::foundation::Date now);

// Tool-call id → tool name over the tool calls of every assistant message; a later call with the
// same id wins.
std::map<std::string, std::string> toolNamesByCallID(const std::vector<provider_message::Message>& messages);

}  // namespace kivo::llm_context_fitting
