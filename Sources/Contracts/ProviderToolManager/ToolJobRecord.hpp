#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KitAgentTool/ToolCallResult.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "ProviderToolManager/ToolJob.hpp"

namespace kivo::provider_tool_manager {

// The storable form of one tool job: the call flattened to its id, tool name and arguments text
// (with a hash of that text), plus what a restart needs (the cancellation request, the final
// result, a slot for a process id); progress and exit code are left out. A later record with the
// same `id` replaces the earlier one in the job store. Equal when all eighteen fields are.
struct ToolJobRecord {
  std::string id;
  std::optional<std::string> toolCallID;  // a reader that finds none takes `id`
  platform::foundation::UUID conversationID;
  std::optional<platform::foundation::UUID> turnID;
  std::string toolName;
  std::string argumentsJSON;  // exactly as the call carried it
  std::string argumentsHash;  // argumentsHashFor(argumentsJSON), computed by the producer
  ToolJobStatus status = ToolJobStatus::queued;
  platform::foundation::Date createdAt;
  std::optional<platform::foundation::Date> startedAt;
  platform::foundation::Date updatedAt;
  std::string latestOutput;  // at most the last 65,536 bytes of the job's output
  std::int64_t outputByteCount = 0;
  std::optional<std::int32_t> processID;
  bool cancelRequested = false;
  std::optional<platform::foundation::Date> completedAt;
  std::optional<kit_agent_tool::ToolCallResult> result;
  std::optional<std::string> errorMessage;

  // 64-bit FNV-1a of the text's bytes as lower-case hexadecimal without leading zeros.
  static std::string argumentsHashFor(std::string_view argumentsJSON);

  friend bool operator==(const ToolJobRecord&, const ToolJobRecord&) = default;
};

}  // namespace kivo::provider_tool_manager
