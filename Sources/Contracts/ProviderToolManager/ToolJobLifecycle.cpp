/*
 * Holds the rules for moving a tool job from one status to another and builds a job with its
 * defaults filled in. The transition check relies on the terminal check, so both have to agree on
 * which statuses end a job.
 */
#include "ProviderToolManager/ToolJobLifecycle.hpp"

namespace kivo::provider_tool_manager {

bool isTerminal(ToolJobStatus status) noexcept {
  switch (status) {
    case ToolJobStatus::completed:
    case ToolJobStatus::failed:
    case ToolJobStatus::cancelled:
    case ToolJobStatus::timedOut:
      return true;
    default:
      return false;
  }
}

bool canTransition(ToolJobStatus from, ToolJobStatus to) noexcept {
  // Tested before the terminal check, so that a repeated "completed" on a completed job counts as
  // allowed while "completed" to "failed" does not.
  if (from == to) return true;
  if (isTerminal(from)) return false;
  switch (to) {
    case ToolJobStatus::queued:
      return false;
    case ToolJobStatus::running:
    case ToolJobStatus::waitingForUser:
      // A job being cancelled cannot resume: from "cancelling" both targets are refused, while
      // "waitingForUser" and "running" may alternate freely.
      return from != ToolJobStatus::cancelling;
    case ToolJobStatus::completed:
      // A queued job has to run or wait for the user first, and a job being cancelled can still
      // end as failed, cancelled or timed out but not as completed.
      return from == ToolJobStatus::running || from == ToolJobStatus::waitingForUser;
    case ToolJobStatus::cancelling:
    case ToolJobStatus::failed:
    case ToolJobStatus::cancelled:
    case ToolJobStatus::timedOut:
      return true;
  }
  // Reached only by a target value outside the enumerators, as the switch covers all eight.
  return false;
}

ToolJob makeToolJob(std::optional<std::string> id, platform::foundation::UUID conversationID,
                    std::optional<platform::foundation::UUID> turnID, kit_agent_tool::ToolCall toolCall,
                    ToolJobStatus status, platform::foundation::Date createdAt,
                    std::optional<platform::foundation::Date> startedAt,
                    std::optional<platform::foundation::Date> updatedAt,
                    std::optional<platform::foundation::Date> completedAt, std::string latestOutput,
                    std::optional<ToolJobProgress> latestProgress, std::int64_t outputByteCount,
                    std::optional<std::int32_t> exitCode, std::optional<std::string> errorMessage) {
  // Settled before the call is moved into the job below; afterwards its id could no longer be
  // read. An id that is given but empty is kept.
  std::string jobID = id ? std::move(*id) : toolCall.id;
  return ToolJob{.id = std::move(jobID),
                 .conversationID = conversationID,
                 .turnID = turnID,
                 .toolCall = std::move(toolCall),
                 .status = status,
                 .createdAt = createdAt,
                 .startedAt = startedAt,
                 .updatedAt = updatedAt.value_or(createdAt),
                 .completedAt = completedAt,
                 .latestOutput = std::move(latestOutput),
                 .latestProgress = std::move(latestProgress),
                 .outputByteCount = outputByteCount,
                 .exitCode = exitCode,
                 .errorMessage = std::move(errorMessage)};
}

}  // namespace kivo::provider_tool_manager
