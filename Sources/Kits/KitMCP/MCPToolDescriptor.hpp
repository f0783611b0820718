#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_mcp {

// A tool's input schema, parsed from its JSON text.
struct MCPToolSchema {
  // The schema object; null when the text is not JSON or its top is not an object.
  std::shared_ptr<const nlohmann::json> parameters;
  // `parameters` again as compact JSON with sorted keys.
  std::optional<std::string> normalizedJSON;

  static MCPToolSchema fromJSON(const std::string& text);
  // `parameters`, else {"properties":{},"type":"object"}.
  nlohmann::json resolvedParameters() const;
};

// One tool a server offers, as listed by tools/list.
class MCPToolDescriptor {
 public:
  MCPToolDescriptor(std::string name, std::optional<std::string> title, std::optional<std::string> description,
                    std::string inputSchemaJSON, std::optional<bool> readOnlyHint, std::optional<bool> destructiveHint,
                    std::optional<bool> idempotentHint, std::optional<bool> openWorldHint);

  // From one tool object of a tools/list answer (name, title, description, inputSchema, annotations).
  static MCPToolDescriptor fromTool(const nlohmann::json& tool);

  const std::string& name() const noexcept { return name_; }
  const std::optional<std::string>& title() const noexcept { return title_; }
  const std::optional<std::string>& description() const noexcept { return description_; }
  // The input schema as compact JSON with sorted keys; "{}" when it is not an object or an array.
  const std::string& inputSchemaJSON() const noexcept { return inputSchemaJSON_; }
  std::optional<bool> readOnlyHint() const noexcept { return readOnlyHint_; }
  std::optional<bool> destructiveHint() const noexcept { return destructiveHint_; }
  std::optional<bool> idempotentHint() const noexcept { return idempotentHint_; }
  std::optional<bool> openWorldHint() const noexcept { return openWorldHint_; }
  const MCPToolSchema& schema() const noexcept { return schema_; }

  // Every field but the schema, which follows from its text.
  friend bool operator==(const MCPToolDescriptor& a, const MCPToolDescriptor& b) noexcept {
    return a.name_ == b.name_ && a.title_ == b.title_ && a.description_ == b.description_ &&
           a.inputSchemaJSON_ == b.inputSchemaJSON_ && a.readOnlyHint_ == b.readOnlyHint_ &&
           a.destructiveHint_ == b.destructiveHint_ && a.idempotentHint_ == b.idempotentHint_ &&
           a.openWorldHint_ == b.openWorldHint_;
  }

 private:
  std::string name_;
  std::optional<std::string> title_;
  std::optional<std::string> description_;
  std::string inputSchemaJSON_;
  std::optional<bool> readOnlyHint_;
  std::optional<bool> destructiveHint_;
  std::optional<bool> idempotentHint_;
  std::optional<bool> openWorldHint_;
  MCPToolSchema schema_;
};

}  // namespace kivo::kit_mcp
