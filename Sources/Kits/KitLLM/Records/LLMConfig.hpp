#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KitLLM/Records/LLMReasoningCapability.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// The generation settings of one request. The base cloud provider builds one per request; the
// options appliers of both wire formats read it.
struct LLMConfig {
  std::string model;       // model name as the API expects it
  std::string providerId;  // id of the provider the request goes to
  std::optional<double> temperature;
  std::optional<std::int64_t> maxTokens;       // output token limit
  std::optional<std::string> reasoningEffort;  // already normalised by the caller
  bool reasoningOff = false;                   // the user switched reasoning off
  std::optional<LLMReasoningCapability> reasoningCapability;

  // Model "claude-sonnet-4-20250514", provider "anthropic", every optional absent.
  static const LLMConfig& defaultConfig();

  // Fails with the first of: `modelEmpty`, `providerIdEmpty` (both after trimming blanks and line
  // breaks), `temperatureOutOfRange` (outside 0...2), `maxTokensInvalid` (not above 0).
  void validate() const;

  friend bool operator==(const LLMConfig&, const LLMConfig&) = default;
};

// JSON with the field names as keys; "model", "providerId" and "reasoningOff" are required, the
// other keys may be missing or null; absent values are not written.
void to_json(nlohmann::json& value, const LLMConfig& config);
void from_json(const nlohmann::json& value, LLMConfig& config);

}  // namespace kivo::kit_llm
