#pragma once

#include <string_view>

namespace kivo::provider_acp {

// The protocol's method names; compared as exact, case-sensitive text.
namespace ACPMethod {
// Requests from the client to the agent.
inline constexpr std::string_view initialize = "initialize";
inline constexpr std::string_view sessionNew = "session/new";
inline constexpr std::string_view sessionPrompt = "session/prompt";
inline constexpr std::string_view sessionLoad = "session/load";
inline constexpr std::string_view sessionResume = "session/resume";
inline constexpr std::string_view sessionClose = "session/close";
inline constexpr std::string_view sessionSetMode = "session/set_mode";
inline constexpr std::string_view logout = "logout";
// Notification from the client.
inline constexpr std::string_view sessionCancel = "session/cancel";
// Notification from the agent.
inline constexpr std::string_view sessionUpdate = "session/update";
// Requests from the agent to the client.
inline constexpr std::string_view sessionRequestPermission = "session/request_permission";
inline constexpr std::string_view fsReadTextFile = "fs/read_text_file";
inline constexpr std::string_view fsWriteTextFile = "fs/write_text_file";
}  // namespace ACPMethod

}  // namespace kivo::provider_acp
