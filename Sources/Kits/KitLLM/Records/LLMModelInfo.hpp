#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KitLLM/Records/LLMReasoningCapability.hpp"

namespace kivo::kit_llm {

// One model in a provider's catalogue.
struct LLMModelInfo {
  std::string id;           // the model id sent to the provider
  std::string displayName;  // the label users see
  std::optional<std::int64_t> contextWindowSize;
  std::optional<std::int64_t> minimumMemoryBytes;  // on-device models
  std::optional<std::int64_t> downloadSizeBytes;   // on-device models
  bool supportsStreaming = false;
  bool supportsVision = false;
  bool supportsTools = false;
  bool isRetired = false;  // retired by the provider, still listed
  std::optional<LLMReasoningCapability> reasoning;

  // An absent display name becomes the id.
  LLMModelInfo(std::string id, std::optional<std::string> displayName, std::optional<std::int64_t> contextWindowSize,
               std::optional<std::int64_t> minimumMemoryBytes, std::optional<std::int64_t> downloadSizeBytes,
               bool supportsStreaming, bool supportsVision, bool supportsTools, bool isRetired,
               std::optional<LLMReasoningCapability> reasoning)
      : id(std::move(id)),
        displayName(displayName ? std::move(*displayName) : this->id),
        contextWindowSize(contextWindowSize),
        minimumMemoryBytes(minimumMemoryBytes),
        downloadSizeBytes(downloadSizeBytes),
        supportsStreaming(supportsStreaming),
        supportsVision(supportsVision),
        supportsTools(supportsTools),
        isRetired(isRetired),
        reasoning(std::move(reasoning)) {}

  friend bool operator==(const LLMModelInfo&, const LLMModelInfo&) = default;
};

}  // namespace kivo::kit_llm
