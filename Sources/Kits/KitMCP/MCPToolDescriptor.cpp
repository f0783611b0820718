/*
 * Turns a tool object from a server into a descriptor, tolerating missing or mistyped members
 * instead of failing. fromTool reads the members, rewrites the input schema as text and hands
 * everything to the constructor, which parses that text again through MCPToolSchema::fromJSON. The
 * parsed schema therefore always follows from the stored text.
 */
#include "KitMCP/MCPToolDescriptor.hpp"

#include <utility>

#include "KitMCP/MCPJSONValue.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_mcp {

using nlohmann::json;

namespace {

std::optional<std::string> optionalText(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Unlike optionalText, this may be handed a null or other non-object value, since annotations are
// passed on unchecked. A flag of another type, such as the string "true", counts as absent.
std::optional<bool> optionalFlag(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

}  // namespace

MCPToolSchema MCPToolSchema::fromJSON(const std::string& text) {
  MCPToolSchema schema;
  auto parsed = platform::json::tryParse(text);
  if (!parsed || !parsed->is_object()) return schema;
  // The dump has to come before the next line, which moves the parsed value away.
  schema.normalizedJSON = platform::json::tryDump(*parsed);
  schema.parameters = std::make_shared<const json>(std::move(*parsed));
  return schema;
}

json MCPToolSchema::resolvedParameters() const {
  if (parameters) return *parameters;
  return json{{"type", "object"}, {"properties", json::object()}};
}

// schema_ is parsed from the member, because the parameter has already been moved from. This
// relies on inputSchemaJSON_ being declared before schema_.
MCPToolDescriptor::MCPToolDescriptor(std::string name, std::optional<std::string> title,
                                     std::optional<std::string> description, std::string inputSchemaJSON,
                                     std::optional<bool> readOnlyHint, std::optional<bool> destructiveHint,
                                     std::optional<bool> idempotentHint, std::optional<bool> openWorldHint)
    : name_(std::move(name)),
      title_(std::move(title)),
      description_(std::move(description)),
      inputSchemaJSON_(std::move(inputSchemaJSON)),
      readOnlyHint_(readOnlyHint),
      destructiveHint_(destructiveHint),
      idempotentHint_(idempotentHint),
      openWorldHint_(openWorldHint),
      schema_(MCPToolSchema::fromJSON(inputSchemaJSON_)) {}

MCPToolDescriptor MCPToolDescriptor::fromTool(const json& tool) {
  const json noObject = json::object();
  // A tool that is not an object reads as an empty one, giving an empty name and no optional
  // fields. noObject is a named local so that the reference stays valid.
  const json& object = tool.is_object() ? tool : noObject;
  const auto schemaMember = object.find("inputSchema");
  const json schemaValue = schemaMember != object.end() ? *schemaMember : json();
  const json dynamic = MCPValueCoding::dynamicObject(MCPValueCoding::jsonValueFromProtocolValue(schemaValue));
  std::string schemaText = "{}";
  // An array is kept as text too, but fromJSON accepts only objects, so its parameters stay null
  // and resolvedParameters supplies the default. The "{}" fallback does parse, so there
  // resolvedParameters returns an empty object without "type".
  if (dynamic.is_object() || dynamic.is_array()) {
    if (auto written = platform::json::tryDump(dynamic)) schemaText = std::move(*written);
  }
  const auto annotationsMember = object.find("annotations");
  const json annotations = annotationsMember != object.end() ? *annotationsMember : json();
  return MCPToolDescriptor(optionalText(object, "name").value_or(""), optionalText(object, "title"),
                           optionalText(object, "description"), std::move(schemaText),
                           optionalFlag(annotations, "readOnlyHint"), optionalFlag(annotations, "destructiveHint"),
                           optionalFlag(annotations, "idempotentHint"), optionalFlag(annotations, "openWorldHint"));
}

}  // namespace kivo::kit_mcp
