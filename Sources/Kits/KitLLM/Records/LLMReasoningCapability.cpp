/*
 * Builds a capability from effort names and converts it and its off strategy to and from JSON. The
 * templates hold the conversion once for both nlohmann object types, and the public overloads at
 * the end forward to them. Writing and reading a strategy share one key table, so what is written
 * can be read back. Failed decoding throws JsonError.
 */
#include "KitLLM/Records/LLMReasoningCapability.hpp"

#include <array>

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm {

namespace json = platform::json;
using Strategy = LLMReasoningCapability::OffStrategy;

namespace {

// Each kind needs a row here: without one, writeStrategy would leave an empty object, which
// readStrategy rejects because it finds no case key.
constexpr std::array<std::pair<const char*, Strategy::Kind>, 3> strategyKeys = {{
    {"omitParameters", Strategy::Kind::omitParameters},
    {"disableThinkingParameter", Strategy::Kind::disableThinkingParameter},
    {"lowestEffort", Strategy::Kind::lowestEffort},
}};

template <class BasicJson>
void writeStrategy(BasicJson& value, const Strategy& strategy) {
  BasicJson payload = BasicJson::object();
  if (strategy.kind == Strategy::Kind::lowestEffort) payload["_0"] = strategy.effort;
  value = BasicJson::object();
  for (const auto& [key, kind] : strategyKeys) {
    // Kinds are distinct in the table, so the payload is moved at most once.
    if (kind == strategy.kind) value[key] = std::move(payload);
  }
}

template <class BasicJson>
void readStrategy(const BasicJson& value, Strategy& strategy) {
  if (!value.is_object()) {
    throw json::JsonError(json::JsonError::Kind::typeMismatch,
                          std::string("expected an object, found ") + value.type_name());
  }
  const char* foundKey = nullptr;
  Strategy::Kind foundKind = Strategy::Kind::omitParameters;
  int count = 0;
  // The loop runs on after a match so that a second case key is counted too: {"omitParameters":
  // {}, "lowestEffort": {"_0": "low"}} gives 2 and fails below. Keys outside the table are not
  // counted and do no harm.
  for (const auto& [key, kind] : strategyKeys) {
    if (value.contains(key)) {
      ++count;
      foundKey = key;
      foundKind = kind;
    }
  }
  if (count != 1) {
    throw json::JsonError(json::JsonError::Kind::typeMismatch, "Invalid number of keys found, expected one.");
  }
  const BasicJson& payload = value.at(foundKey);
  if (!payload.is_object()) {
    throw json::JsonError(json::JsonError::Kind::typeMismatch,
                          std::string("expected an object, found ") + payload.type_name(), foundKey);
  }
  // This is the one case with a payload value; for the other two the object is checked to be an
  // object and its contents are ignored.
  if (foundKind == Strategy::Kind::lowestEffort) {
    try {
      strategy = Strategy::lowestEffort(json::require<std::string>(payload, "_0"));
    } catch (const json::JsonError& error) {
      // The error is passed on nested in the case key, since the inner read knows only "_0".
      throw error.nestedIn(foundKey);
    }
  } else {
    strategy = Strategy{foundKind, {}};
  }
}

template <class BasicJson>
void writeCapability(BasicJson& value, const LLMReasoningCapability& capability) {
  value = BasicJson::object();
  value["supportedEfforts"] = capability.supportedEfforts;
  BasicJson strategy;
  writeStrategy(strategy, capability.offStrategy);
  value["offStrategy"] = std::move(strategy);
}

template <class BasicJson>
void readCapability(const BasicJson& value, LLMReasoningCapability& capability) {
  // Decoding into a local leaves the caller's capability untouched when either field throws.
  LLMReasoningCapability decoded;
  decoded.supportedEfforts = json::require<std::vector<std::string>>(value, "supportedEfforts");
  decoded.offStrategy = json::require<Strategy>(value, "offStrategy");
  capability = std::move(decoded);
}

}  // namespace

LLMReasoningCapability::LLMReasoningCapability(const std::vector<std::string>& efforts, OffStrategy strategy)
    : offStrategy(std::move(strategy)) {
  for (const auto& effort : efforts) {
    std::string normalized = platform::unicode::trimWhitespaceAndNewlines(platform::unicode::lowercased(effort));
    // The emptiness test has to follow trimming: " High\n" is kept as "high", while an entry of
    // blanks alone becomes empty here and is dropped.
    if (!normalized.empty()) supportedEfforts.push_back(std::move(normalized));
  }
}

void to_json(nlohmann::json& value, const Strategy& strategy) { writeStrategy(value, strategy); }
void to_json(nlohmann::ordered_json& value, const Strategy& strategy) { writeStrategy(value, strategy); }
void from_json(const nlohmann::json& value, Strategy& strategy) { readStrategy(value, strategy); }
void from_json(const nlohmann::ordered_json& value, Strategy& strategy) { readStrategy(value, strategy); }

void to_json(nlohmann::json& value, const LLMReasoningCapability& capability) { writeCapability(value, capability); }
void to_json(nlohmann::ordered_json& value, const LLMReasoningCapability& capability) {
  writeCapability(value, capability);
}
void from_json(const nlohmann::json& value, LLMReasoningCapability& capability) { readCapability(value, capability); }
void from_json(const nlohmann::ordered_json& value, LLMReasoningCapability& capability) {
  readCapability(value, capability);
}

}  // namespace kivo::kit_llm
