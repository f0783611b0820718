#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// What reasoning settings a model accepts, and how a request that switches reasoning off is sent.
struct LLMReasoningCapability {
  // How "reasoning off" is expressed for the model:
  // - omitParameters: no reasoning parameter at all;
  // - disableThinkingParameter: an explicit "thinking" parameter that disables thinking;
  // - lowestEffort: this effort (the lowest the model accepts) is sent instead.
  struct OffStrategy {
    enum class Kind { omitParameters, disableThinkingParameter, lowestEffort };

    Kind kind = Kind::omitParameters;
    std::string effort;  // lowestEffort only; empty otherwise

    static OffStrategy omitParameters() { return {Kind::omitParameters, {}}; }
    static OffStrategy disableThinkingParameter() { return {Kind::disableThinkingParameter, {}}; }
    static OffStrategy lowestEffort(std::string effort) { return {Kind::lowestEffort, std::move(effort)}; }

    friend bool operator==(const OffStrategy&, const OffStrategy&) = default;
  };

  std::vector<std::string> supportedEfforts;  // in the provider's order
  OffStrategy offStrategy;

  LLMReasoningCapability() = default;
  // Normalises the efforts: each is lower-cased and trimmed of blanks and line breaks; entries
  // then empty are dropped; order and duplicates stay. The strategy is stored unchanged.
  LLMReasoningCapability(const std::vector<std::string>& supportedEfforts, OffStrategy offStrategy);

  bool disablesThinkingParameter() const noexcept {
    return offStrategy.kind == OffStrategy::Kind::disableThinkingParameter;
  }
  bool usesLowestEffort() const noexcept { return offStrategy.kind == OffStrategy::Kind::lowestEffort; }
  std::optional<std::string> lowestEffortValue() const {
    if (!usesLowestEffort()) return std::nullopt;
    return offStrategy.effort;
  }

  friend bool operator==(const LLMReasoningCapability&, const LLMReasoningCapability&) = default;
};

// JSON of the capability: {"supportedEfforts": [...], "offStrategy": ...}, both required, written in
// that order where the order is kept; decoding stores the efforts as they are (no normalising).
// JSON of the strategy: an object with exactly one case key — {"omitParameters": {}},
// {"disableThinkingParameter": {}} or {"lowestEffort": {"_0": "low"}}. Any other number of case keys
// fails with "Invalid number of keys found, expected one.".
void to_json(nlohmann::json& value, const LLMReasoningCapability::OffStrategy& strategy);
void to_json(nlohmann::ordered_json& value, const LLMReasoningCapability::OffStrategy& strategy);
void from_json(const nlohmann::json& value, LLMReasoningCapability::OffStrategy& strategy);
void from_json(const nlohmann::ordered_json& value, LLMReasoningCapability::OffStrategy& strategy);

void to_json(nlohmann::json& value, const LLMReasoningCapability& capability);
void to_json(nlohmann::ordered_json& value, const LLMReasoningCapability& capability);
void from_json(const nlohmann::json& value, LLMReasoningCapability& capability);
void from_json(const nlohmann::ordered_json& value, LLMReasoningCapability& capability);

}  // namespace kivo::kit_llm
