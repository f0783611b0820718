// The arguments text of a model's tool call: the tool manager's decoder with its fallback (the last
// flat object ending the text) fails only with JsonError, and what it decodes is written and read
// back as the same arguments, every integer reading included; the wire's cached arguments parser
// takes the text for a JSON object exactly when the full parser does, and its cache stays within
// its bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "KitAgentTool/ToolArgument.hpp"
#include "KitLLM/Wire/ToolCallArgumentsParser.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderToolManager/ToolArgumentCoding.hpp"

using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::provider_tool_manager::ToolArgumentCoding;

namespace {

bool sameArguments(const ToolArgumentDictionary& a, const ToolArgumentDictionary& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, argument] : a) {
    const auto other = b.find(name);
    if (other == b.end()) return false;
    if (argument.value() != other->second.value()) return false;
    if (argument.intValue() != other->second.intValue()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  try {
    const ToolArgumentDictionary arguments = ToolArgumentCoding::decodeArguments(text);
    const std::string encoded = ToolArgumentCoding::encodeArguments(arguments);
    if (!sameArguments(ToolArgumentCoding::decodeArguments(encoded), arguments)) std::abort();
  } catch (const kivo::platform::json::JsonError&) {
  }
  (void)ToolArgumentCoding::truncatedArguments(text);

  static kivo::kit_llm::ToolCallArgumentsParser parser(8, 4096);
  const std::string id = "call_" + std::to_string(size % 13);
  const auto object = parser.parsedArguments(id, text);
  const auto parsed = kivo::platform::json::tryParse(text);
  if ((object != nullptr) != (parsed && parsed->is_object())) std::abort();
  if (object && *object != *parsed) std::abort();
  if (parser.entryCount() > 8 || parser.totalSourceCharacters() > 4096) std::abort();
  return 0;
}
