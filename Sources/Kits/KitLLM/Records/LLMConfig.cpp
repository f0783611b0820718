/*
 * Supplies the default request settings, checks settings against their limits and converts them to
 * and from JSON. Reading does not call validate(), so a decoded config can still hold values that
 * validate() rejects.
 */
#include "KitLLM/Records/LLMConfig.hpp"

#include "KitLLM/Records/LLMServiceError.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm {

namespace pj = platform::json;

const LLMConfig& LLMConfig::defaultConfig() {
  // The values fill the fields by position, so reordering the struct's fields means reordering
  // them here.
  static const LLMConfig config{
      "claude-sonnet-4-20250514", "anthropic", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt};
  return config;
}

void LLMConfig::validate() const {
  // Trimming is for the test only: the stored model keeps its blanks.
  if (platform::unicode::trimWhitespaceAndNewlines(model).empty()) throw LLMServiceError::modelEmpty();
  if (platform::unicode::trimWhitespaceAndNewlines(providerId).empty()) throw LLMServiceError::providerIdEmpty();
  // Both bounds are allowed: 0 and 2 pass, 2.1 throws. An absent temperature is not checked.
  if (temperature && (*temperature < 0 || *temperature > 2)) throw LLMServiceError::temperatureOutOfRange(*temperature);
  if (maxTokens && *maxTokens <= 0) throw LLMServiceError::maxTokensInvalid(*maxTokens);
}

void to_json(nlohmann::json& value, const LLMConfig& config) {
  // Starting from an empty object drops whatever the value held before.
  value = nlohmann::json::object();
  value["model"] = config.model;
  value["providerId"] = config.providerId;
  pj::setOptional(value, "temperature", config.temperature);
  pj::setOptional(value, "maxTokens", config.maxTokens);
  pj::setOptional(value, "reasoningEffort", config.reasoningEffort);
  value["reasoningOff"] = config.reasoningOff;
  pj::setOptional(value, "reasoningCapability", config.reasoningCapability);
}

void from_json(const nlohmann::json& value, LLMConfig& config) {
  // Decoding goes into a local, so a missing or mistyped field that throws leaves the caller's
  // config unchanged.
  LLMConfig decoded;
  decoded.model = pj::require<std::string>(value, "model");
  decoded.providerId = pj::require<std::string>(value, "providerId");
  decoded.temperature = pj::getOptional<double>(value, "temperature");
  decoded.maxTokens = pj::getOptional<std::int64_t>(value, "maxTokens");
  decoded.reasoningEffort = pj::getOptional<std::string>(value, "reasoningEffort");
  decoded.reasoningOff = pj::require<bool>(value, "reasoningOff");
  decoded.reasoningCapability = pj::getOptional<LLMReasoningCapability>(value, "reasoningCapability");
  config = std::move(decoded);
}

}  // namespace kivo::kit_llm
