#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Platform/Async/Task.hpp"

namespace kivo::provider_tool_manager {

// A plugin's wait for tools it registers some time after boot (ToolManagerProviding 29): it tells
// `report` what it still waits for, as the user reads it ("MCP server \"GitHub\""), whenever that
// changes, and reports an empty list once nothing it waited for is missing.
using ArrivalReport = std::function<void(std::vector<std::string> awaited)>;
using ArrivalWait = std::function<platform::async::Task<void>(ArrivalReport report)>;

}  // namespace kivo::provider_tool_manager
