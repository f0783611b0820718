#pragma once

#include <string>

#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderLLMManager/RoutingLLMManager.hpp"

namespace kivo::provider_llm_manager {

// The in-memory LLM manager the start-up registers (see RoutingLLMManager), logging as
// "com.vorlane.kivo.provider-llm-manager" / "LLMManager". The LLM manager plugin replaces it.
class DefaultLLMManager final : public RoutingLLMManager, public logging_kit::SuperLog<DefaultLLMManager> {
 public:
  static std::string emoji() { return "🧭"; }

  DefaultLLMManager();
};

}  // namespace kivo::provider_llm_manager
