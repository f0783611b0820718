/*
 * Gives RoutingLLMManager a logger and a log prefix; routing and selection are inherited.
 */
#include "ProviderLLMManager/DefaultLLMManager.hpp"

#include "Platform/Log/Logger.hpp"

namespace kivo::provider_llm_manager {

namespace {

const platform::log::Logger& logger() {
  // A function static, so the returned reference outlives the call.
  static const platform::log::Logger instance("com.vorlane.kivo.provider-llm-manager", "LLMManager");
  return instance;
}

}  // namespace

DefaultLLMManager::DefaultLLMManager() : RoutingLLMManager(LogIdentity{logger(), &DefaultLLMManager::t}) {}

}  // namespace kivo::provider_llm_manager
