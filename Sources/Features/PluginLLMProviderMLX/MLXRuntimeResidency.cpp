#include "PluginLLMProviderMLX/MLXRuntimeResidency.hpp"

namespace kivo::plugin_llm_provider_mlx {

MLXModelSession& runtimeModelSession() {
  static MLXModelSession session;
  return session;
}

bool isModelResident(const std::string& modelID) {
  const auto& session = runtimeModelSession();
  return session.hasActiveContainer && session.loadedModelID == modelID;
}

}  // namespace kivo::plugin_llm_provider_mlx
