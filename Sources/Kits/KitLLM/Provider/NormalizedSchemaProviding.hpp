#pragma once

#include <optional>
#include <string>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

// A tool that supplies its parameter schema as one ready JSON text (the MCP tool adapter does).
class NormalizedSchemaProviding {
 public:
  virtual ~NormalizedSchemaProviding() = default;
  virtual std::optional<std::string> normalizedInputSchemaJSON() const = 0;

  // `normalizedInputSchemaJSON()` when present (even empty); otherwise `schema` as compact JSON with
  // sorted keys, or, when it holds a value JSON cannot express (a NaN or infinite number), a plain
  // rendering of it that is not JSON.
  std::string normalizedSchemaText(const nlohmann::json& schema) const;
};

}  // namespace kivo::kit_llm
