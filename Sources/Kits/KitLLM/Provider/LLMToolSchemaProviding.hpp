#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// A tool as the wire adapters receive it: its own (unsanitised) name, its description and its
// parameter schema (a JSON-schema object).
class LLMToolSchemaProviding {
 public:
  virtual ~LLMToolSchemaProviding() = default;
  virtual std::string name() const = 0;
  virtual std::string toolDescription() const = 0;
  virtual nlohmann::json inputSchema() const = 0;
};

using LLMToolSchemaList = std::vector<std::shared_ptr<const LLMToolSchemaProviding>>;

}  // namespace kivo::kit_llm
