#pragma once

#include <string>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::plugin_agent_loop::agent_loop_log {

// Subsystem "com.vorlane.kivo", one category per class.
const platform::log::Logger& manager();              // "plugin.agent-loop"
const platform::log::Logger& messageObserver();      // "plugin.agent-loop.message-observer"
const platform::log::Logger& toolManagerObserver();  // "plugin.agent-loop.tool-manager-observer"

// An id as log lines show it: the first 8 characters of its upper-case text.
inline platform::log::Public<std::string> shortID(const platform::foundation::UUID& id) {
  return platform::log::pub(id.uuidString().substr(0, 8));
}

}  // namespace kivo::plugin_agent_loop::agent_loop_log
