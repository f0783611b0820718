#pragma once

#include "KitAgentTool/ToolCallResult.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "ProviderToolManager/ToolCallRecord.hpp"

namespace kivo::provider_tool_manager {

// The result a record stands for: its `resultJSON` read back when that works; otherwise a result
// rebuilt from the record's content, error flag and duration, stamped with the current time.
kit_agent_tool::ToolCallResult restoredResult(const ToolCallRecord& record);

// JSON form: the field names as keys in declaration order, absent optionals left out; on reading a
// missing or null optional is absent and every other key is required. Failures are
// platform::json::JsonError.
void to_json(nlohmann::json& value, const ToolCallRecord& record);
void to_json(nlohmann::ordered_json& value, const ToolCallRecord& record);
void from_json(const nlohmann::json& value, ToolCallRecord& record);
void from_json(const nlohmann::ordered_json& value, ToolCallRecord& record);

}  // namespace kivo::provider_tool_manager
