/*
 * Turns JSON descriptions of tools into descriptors and checks what becomes of the input schema. A
 * descriptor offers the schema as text with sorted keys and, through schema(), in parsed form; the
 * first test holds the two against each other for an ordinary tool. The second feeds schemas that
 * are no JSON object and checks what resolvedParameters() then gives.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "KitMCP/MCPToolDescriptor.hpp"

namespace kivo::kit_mcp {
namespace {

using nlohmann::json;

// Expected from resolvedParameters() when the schema text holds an array or is not JSON at all.
const json defaultSchema = json::parse(R"({"type":"object","properties":{}})");

TEST(MCPToolDescriptorTests, WritesTheSchemaWithSortedKeys) {
  const auto tool = json::parse(R"({"name":"read","title":"Read","description":"d",
    "inputSchema":{"type":"object","properties":{"z":{"type":"string"},"a":{"type":"number"}}},
    "annotations":{"title":"ignored","readOnlyHint":true}})");
  const auto descriptor = MCPToolDescriptor::fromTool(tool);
  EXPECT_EQ(descriptor.inputSchemaJSON(),
            R"({"properties":{"a":{"type":"number"},"z":{"type":"string"}},"type":"object"})");
  ASSERT_TRUE(descriptor.schema().parameters);
  EXPECT_EQ(*descriptor.schema().parameters, tool["inputSchema"]);
  EXPECT_EQ(descriptor.schema().normalizedJSON, descriptor.inputSchemaJSON());
  EXPECT_EQ(descriptor.title(), "Read");
  EXPECT_EQ(descriptor.readOnlyHint(), true);
  // The annotations name readOnlyHint alone, so the other three hints must not read as set.
  EXPECT_FALSE(descriptor.destructiveHint() || descriptor.idempotentHint() || descriptor.openWorldHint());

  // Same schema, but with its keys written in another order: descriptors must still compare equal.
  auto reordered = tool;
  reordered["inputSchema"] =
      json::parse(R"({"properties":{"a":{"type":"number"},"z":{"type":"string"}},"type":"object"})");
  EXPECT_EQ(MCPToolDescriptor::fromTool(reordered), descriptor);
}

TEST(MCPToolDescriptorTests, SchemasThatAreNoObject) {
  // Null, a string and a number all become the text {}, which is an object, so the result is empty
  // and not the default schema.
  for (const json& schema : {json(nullptr), json("x"), json(3)}) {
    const auto descriptor = MCPToolDescriptor::fromTool(json{{"name", "t"}, {"inputSchema", schema}});
    EXPECT_EQ(descriptor.inputSchemaJSON(), "{}");
    EXPECT_EQ(descriptor.schema().resolvedParameters(), json::object());
  }
  const auto array = MCPToolDescriptor::fromTool(json{{"name", "t"}, {"inputSchema", json::array({1})}});
  EXPECT_EQ(array.inputSchemaJSON(), "[1]");
  EXPECT_FALSE(array.schema().parameters);
  EXPECT_EQ(array.schema().resolvedParameters(), defaultSchema);

  // The constructor takes schema text directly, so it can hold text that does not parse; then
  // normalizedJSON is absent too.
  const MCPToolDescriptor notJSON("t", std::nullopt, std::nullopt, "not json", std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt);
  EXPECT_FALSE(notJSON.schema().parameters);
  EXPECT_FALSE(notJSON.schema().normalizedJSON);
  EXPECT_EQ(notJSON.schema().resolvedParameters(), defaultSchema);
}

}  // namespace
}  // namespace kivo::kit_mcp
