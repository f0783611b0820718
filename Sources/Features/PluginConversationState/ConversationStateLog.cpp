/*
 * Creates each of the plugin's two loggers on first use and returns the same instance from then
 * on, so callers may hold on to the reference.
 */
#include "PluginConversationState/ConversationStateLog.hpp"

namespace kivo::plugin_conversation_state::state_log {

namespace {
constexpr const char* subsystem = "com.vorlane.kivo.plugin.conversation-state";
}

const platform::log::Logger& plugin() {
  static const platform::log::Logger logger(subsystem, "ConversationStatePlugin");
  return logger;
}

const platform::log::Logger& agentLoop() {
  static const platform::log::Logger logger(subsystem, "AgentLoopStateObserver");
  return logger;
}

}  // namespace kivo::plugin_conversation_state::state_log
