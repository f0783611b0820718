#pragma once

#include <string_view>

namespace kivo::provider_tool_manager {

// How one tool batch treats its calls, chosen by the caller for that batch:
// - blockAll: no call runs; every call is answered `blocked`;
// - autoExecute: every call runs, nobody is asked;
// - requireApprovalForHighRisk: each call's authorization is decided before it runs.
enum class ToolExecutionPolicy { blockAll, autoExecute, requireApprovalForHighRisk };

// The case name ("blockAll", ...), as log lines print it. A policy is never stored or sent.
std::string_view toString(ToolExecutionPolicy policy) noexcept;

}  // namespace kivo::provider_tool_manager
