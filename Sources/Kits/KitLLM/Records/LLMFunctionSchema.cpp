/*
 * Builds, updates and compares tool schemas whose parameters sit behind a shared pointer to a
 * constant value, so copying a schema does not copy its JSON tree.
 */
#include "KitLLM/Records/LLMFunctionSchema.hpp"

#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {

LLMFunctionSchema::LLMFunctionSchema(std::string name, std::string description, const platform::json::Json& parameters,
                                     std::optional<std::string> normalizedParametersJSON)
    : name(std::move(name)),
      description(std::move(description)),
      normalizedParametersJSON(std::move(normalizedParametersJSON)),
      parameters_(std::make_shared<const platform::json::Json>(parameters)) {}

void LLMFunctionSchema::setParameters(const platform::json::Json& parameters) {
  // Points this schema at a new value, so copies made earlier keep the old parameters.
  parameters_ = std::make_shared<const platform::json::Json>(parameters);
}

bool operator==(const LLMFunctionSchema& a, const LLMFunctionSchema& b) {
  // Dereferencing compares the JSON values, not the pointers.
  return a.name == b.name && a.description == b.description && *a.parameters_ == *b.parameters_;
}

}  // namespace kivo::kit_llm
