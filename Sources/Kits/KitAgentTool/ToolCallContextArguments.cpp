/*
 * Swaps the values of chosen top-level arguments for the placeholder: parse, overwrite in place,
 * write again, with the original text as the result of every other exit.
 */
#include "KitAgentTool/ToolCallContextArguments.hpp"

#include "Platform/Json/Json.hpp"

namespace kivo::kit_agent_tool {

std::string ToolCallContextArguments::modelContextArguments(std::string_view arguments,
                                                            const std::set<std::string>& omittedKeys) {
  if (omittedKeys.empty()) return std::string(arguments);
  auto object = platform::json::tryParse(arguments);
  if (!object || !object->is_object()) return std::string(arguments);
  bool replaced = false;
  for (const std::string& key : omittedKeys) {
    const auto found = object->find(key);
    if (found == object->end()) continue;
    *found = std::string(omittedValuePlaceholder);
    replaced = true;
  }
  // Writing again would sort keys and drop white space, so text without a hit skips it.
  if (!replaced) return std::string(arguments);
  // `Json` objects are written with their keys sorted.
  return platform::json::tryDump(*object).value_or(std::string(arguments));
}

}  // namespace kivo::kit_agent_tool
