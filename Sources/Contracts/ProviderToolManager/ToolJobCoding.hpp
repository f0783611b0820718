#pragma once

#include "Platform/Json/JsonFwd.hpp"
#include "ProviderToolManager/ToolJob.hpp"
#include "ProviderToolManager/ToolJobRecord.hpp"

namespace kivo::provider_tool_manager {

// JSON forms of the job records. Keys are the field names in declaration order; an absent optional
// is left out. Statuses and streams are their raw texts (an unknown text fails). Dates are seconds
// since 2001. Reading a job takes "toolCall" first; a missing or null "id" gives the call's id; every
// other non-optional key is required ("updatedAt" has no fall-back). Every failure is a
// platform::json::JsonError.
void to_json(nlohmann::json& value, const ToolJobStatus& status);
void to_json(nlohmann::ordered_json& value, const ToolJobStatus& status);
void from_json(const nlohmann::json& value, ToolJobStatus& status);
void from_json(const nlohmann::ordered_json& value, ToolJobStatus& status);

void to_json(nlohmann::json& value, const ToolOutputStream& stream);
void to_json(nlohmann::ordered_json& value, const ToolOutputStream& stream);
void from_json(const nlohmann::json& value, ToolOutputStream& stream);
void from_json(const nlohmann::ordered_json& value, ToolOutputStream& stream);

void to_json(nlohmann::json& value, const ToolJobProgress& progress);
void to_json(nlohmann::ordered_json& value, const ToolJobProgress& progress);
void from_json(const nlohmann::json& value, ToolJobProgress& progress);
void from_json(const nlohmann::ordered_json& value, ToolJobProgress& progress);

void to_json(nlohmann::json& value, const ToolJobRecord& record);
void to_json(nlohmann::ordered_json& value, const ToolJobRecord& record);
void from_json(const nlohmann::json& value, ToolJobRecord& record);
void from_json(const nlohmann::ordered_json& value, ToolJobRecord& record);

void to_json(nlohmann::json& value, const ToolJob& job);
void to_json(nlohmann::ordered_json& value, const ToolJob& job);
void from_json(const nlohmann::json& value, ToolJob& job);
void from_json(const nlohmann::ordered_json& value, ToolJob& job);

}  // namespace kivo::provider_tool_manager
