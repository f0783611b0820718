/*
 * Hands out three loggers for the agent loop, each a function-local static that is built once, on
 * its first use, even if several threads ask for it at the same time.
 */
#include "PluginAgentLoop/AgentLoopLog.hpp"

namespace kivo::plugin_agent_loop::agent_loop_log {

const platform::log::Logger& manager() {
  static const platform::log::Logger logger("com.vorlane.kivo", "plugin.agent-loop");
  return logger;
}

const platform::log::Logger& messageObserver() {
  static const platform::log::Logger logger("com.vorlane.kivo", "plugin.agent-loop.message-observer");
  return logger;
}

const platform::log::Logger& toolManagerObserver() {
  static const platform::log::Logger logger("com.vorlane.kivo", "plugin.agent-loop.tool-manager-observer");
  return logger;
}

}  // namespace kivo::plugin_agent_loop::agent_loop_log
