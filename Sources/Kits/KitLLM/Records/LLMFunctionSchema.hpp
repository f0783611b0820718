#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// One tool offered to the model. `parameters` is the JSON Schema object of the tool's input;
// `normalizedParametersJSON` is that object already rendered with sorted keys, when the producer has
// it. Consumers that need the text use it when present and otherwise render `parameters` with sorted
// keys themselves. Two schemas are equal when name, description and parameters are equal (JSON
// values compared deeply, numbers by value); the rendered text is not compared.
class LLMFunctionSchema {
 public:
  // `parameters` should be a JSON object (a dictionary with string keys).
  LLMFunctionSchema(std::string name, std::string description, const platform::json::Json& parameters,
                    std::optional<std::string> normalizedParametersJSON = std::nullopt);

  std::string name;
  std::string description;
  std::optional<std::string> normalizedParametersJSON;

  const platform::json::Json& parameters() const noexcept { return *parameters_; }
  void setParameters(const platform::json::Json& parameters);

  friend bool operator==(const LLMFunctionSchema& a, const LLMFunctionSchema& b);

 private:
  std::shared_ptr<const platform::json::Json> parameters_;  // shared between copies, never changed in place
};

}  // namespace kivo::kit_llm
