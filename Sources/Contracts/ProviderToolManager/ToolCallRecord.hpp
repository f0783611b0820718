#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace kivo::provider_tool_manager {

// The history entry of one finished tool call. Identified by `id` (its own identifier, not the
// tool call's). Equal when all fifteen fields are.
struct ToolCallRecord {
  std::string id;
  std::optional<std::string> toolCallID;  // absent when the call's id was empty
  std::string toolName;
  std::string toolDisplayName;
  std::optional<platform::foundation::UUID> turnID;
  platform::foundation::UUID conversationID;
  platform::foundation::Date createdAt;
  platform::foundation::Date startedAt;
  std::optional<platform::foundation::Date> completedAt;
  std::optional<double> duration;  // seconds
  std::string argumentsJSON;
  std::string resultContent;              // at most 10,000 characters
  std::optional<std::string> resultJSON;  // the whole result's JSON form
  bool resultIsError = false;
  std::string riskLevel;  // "safe", "low", "medium", "high" or "unknown"

  friend bool operator==(const ToolCallRecord&, const ToolCallRecord&) = default;
};

}  // namespace kivo::provider_tool_manager
