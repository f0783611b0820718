#pragma once

#include <optional>
#include <string>

namespace kivo::plugin_llm_provider_mlx {

// Which model the runtime holds: the model id its container was loaded for, and whether a
// container is held. One record per process, written by the runtime and read on the main actor by
// the residency test and by model deletion.
struct MLXModelSession {
  std::optional<std::string> loadedModelID;
  bool hasActiveContainer = false;

  friend bool operator==(const MLXModelSession&, const MLXModelSession&) = default;
};

MLXModelSession& runtimeModelSession();

// True when the runtime holds a container loaded for this model id.
bool isModelResident(const std::string& modelID);

}  // namespace kivo::plugin_llm_provider_mlx
