/*
 * Plain value types that nest: a catalogue item holds a spec, which holds the capability flags,
 * and equality runs field by field through all three levels.
 */
#pragma once

// A small model-catalogue description: capability flags, context window, id and description.

#include <cstdint>
#include <optional>
#include <string>

namespace kivo::kit_llm {

struct LLMModelCapabilities {
  bool supportsVision = false;
  bool supportsTools = false;
  bool supportsTTS = false;

  friend bool operator==(const LLMModelCapabilities&, const LLMModelCapabilities&) = default;
};

struct LLMModelSpec {
  std::optional<std::int64_t> contextWindowSize;
  LLMModelCapabilities capabilities;

  // Declared because the constructor below suppresses the implicit one, which a default-made
  // catalogue item needs for its spec.
  LLMModelSpec() = default;
  // The three flags are adjacent bools, so swapped arguments still compile; keep to vision, tools,
  // TTS.
  LLMModelSpec(std::optional<std::int64_t> contextWindowSize, bool supportsVision, bool supportsTools, bool supportsTTS)
      : contextWindowSize(contextWindowSize), capabilities{supportsVision, supportsTools, supportsTTS} {}

  friend bool operator==(const LLMModelSpec&, const LLMModelSpec&) = default;
};

struct LLMModelCatalogItem {
  std::string id;
  std::string description;
  LLMModelSpec spec;

  friend bool operator==(const LLMModelCatalogItem&, const LLMModelCatalogItem&) = default;
};

}  // namespace kivo::kit_llm
