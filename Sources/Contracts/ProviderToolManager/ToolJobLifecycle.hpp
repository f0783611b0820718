#pragma once

#include <optional>
#include <string>

#include "ProviderToolManager/ToolJob.hpp"

namespace kivo::provider_tool_manager {

// True for `completed`, `failed`, `cancelled` and `timedOut`: a job in such a status never changes.
bool isTerminal(ToolJobStatus status) noexcept;

// Whether a job in `from` may move to `to`: always to itself; never out of a terminal status;
// `completed` only from `running` or `waitingForUser`; back to `queued` from nowhere else; out of
// `cancelling` only to a terminal status other than `completed`.
bool canTransition(ToolJobStatus from, ToolJobStatus to) noexcept;

// A job from its fields as given; an absent `id` takes the call's id and an absent `updatedAt` the
// creation time.
ToolJob makeToolJob(std::optional<std::string> id, platform::foundation::UUID conversationID,
                    std::optional<platform::foundation::UUID> turnID, kit_agent_tool::ToolCall toolCall,
                    ToolJobStatus status, platform::foundation::Date createdAt,
                    std::optional<platform::foundation::Date> startedAt = std::nullopt,
                    std::optional<platform::foundation::Date> updatedAt = std::nullopt,
                    std::optional<platform::foundation::Date> completedAt = std::nullopt, std::string latestOutput = {},
                    std::optional<ToolJobProgress> latestProgress = std::nullopt, std::int64_t outputByteCount = 0,
                    std::optional<std::int32_t> exitCode = std::nullopt,
                    std::optional<std::string> errorMessage = std::nullopt);

}  // namespace kivo::provider_tool_manager
