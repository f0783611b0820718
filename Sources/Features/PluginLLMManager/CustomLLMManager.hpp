#pragma once

#include <string>

#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderLLMManager/RoutingLLMManager.hpp"

namespace kivo::plugin_llm_manager {

// The LLM manager of the running system, which the LLM manager plugin puts in place of the
// start-up's in-memory one. It is the same implementation (RoutingLLMManager) and restores the
// selection the other persisted; it logs as "com.vorlane.kivo.plugin.llm-manager" /
// "CustomLLMManager".
class CustomLLMManager final : public provider_llm_manager::RoutingLLMManager,
                               public logging_kit::SuperLog<CustomLLMManager> {
 public:
  static std::string emoji() { return "🧭"; }

  CustomLLMManager();
};

}  // namespace kivo::plugin_llm_manager
