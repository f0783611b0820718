#pragma once

#include "Platform/Log/Logger.hpp"

// The plugin's log categories under its subsystem "com.vorlane.kivo.plugin.conversation-state".
namespace kivo::plugin_conversation_state::state_log {

const platform::log::Logger& plugin();     // "ConversationStatePlugin"
const platform::log::Logger& agentLoop();  // "AgentLoopStateObserver"

}  // namespace kivo::plugin_conversation_state::state_log
