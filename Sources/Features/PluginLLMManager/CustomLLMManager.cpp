/*
 * Constructs the manager by handing its routing base a log identity, made of a logger created once
 * on first use and this class's t.
 */
#include "PluginLLMManager/CustomLLMManager.hpp"

#include "Platform/Log/Logger.hpp"

namespace kivo::plugin_llm_manager {

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.llm-manager", "CustomLLMManager");
  return instance;
}

}  // namespace

CustomLLMManager::CustomLLMManager() : RoutingLLMManager(LogIdentity{logger(), &CustomLLMManager::t}) {}

}  // namespace kivo::plugin_llm_manager
