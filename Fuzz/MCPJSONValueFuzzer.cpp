// JSON an MCP server sends: the protocol value as the integration's own value and back (the same
// value both ways), its compact text read again as the same value, the value as the tool layer's,
// a tools/call result's content blocks, a tools/list entry with its input schema, and the JSON
// object of a configured server as the settings file holds it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "KitMCP/MCPJSONValue.hpp"
#include "KitMCP/MCPServerConfig.hpp"
#include "KitMCP/MCPToolDescriptor.hpp"
#include "Platform/Json/Json.hpp"

using kivo::kit_mcp::MCPJSONValue;
using kivo::kit_mcp::MCPValueCoding;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)kivo::kit_mcp::MCPToolSchema::fromJSON(text);
  const auto parsed = kivo::platform::json::tryParse(text);
  if (!parsed) return 0;

  const MCPJSONValue value = MCPValueCoding::jsonValueFromProtocolValue(*parsed);
  if (!(MCPValueCoding::jsonValueFromProtocolValue(MCPValueCoding::protocolValue(value)) == value)) std::abort();
  if (const auto compact = MCPValueCoding::jsonString(value)) {
    const auto again = kivo::platform::json::tryParse(*compact);
    if (!again || !(MCPValueCoding::jsonValueFromProtocolValue(*again) == value)) std::abort();
  }
  (void)MCPValueCoding::dynamicObject(value);
  (void)MCPValueCoding::jsonValueFromAny(&*parsed);

  if (parsed->is_object()) {
    const auto content = parsed->find("content");
    const auto structured = parsed->find("structuredContent");
    (void)kivo::kit_mcp::MCPContentCodec::callResult(content != parsed->end() ? *content : nlohmann::json(),
                                                     structured != parsed->end() ? &*structured : nullptr,
                                                     parsed->contains("isError") && (*parsed)["isError"] == true);
    try {
      (void)kivo::kit_mcp::MCPToolDescriptor::fromTool(*parsed);
    } catch (const kivo::platform::json::JsonError&) {
    }
    try {
      const auto config = kivo::platform::json::decode<kivo::kit_mcp::MCPServerConfig>(*parsed);
      if (!(kivo::platform::json::decode<kivo::kit_mcp::MCPServerConfig>(nlohmann::json(config)) == config)) {
        std::abort();
      }
    } catch (const kivo::platform::json::JsonError&) {
    }
  }
  return 0;
}
