#pragma once

#include <set>
#include <string>
#include <string_view>

namespace kivo::kit_agent_tool {

// Blanks the arguments the user has already seen before earlier calls are sent back to the model.
struct ToolCallContextArguments {
  ToolCallContextArguments() = delete;

  static constexpr std::string_view omittedValuePlaceholder =
      "[omitted from model context: already displayed to the user]";

  // The arguments text with the value of every top-level key in `omittedKeys` replaced by the
  // placeholder, written as compact JSON with sorted keys. The text comes back unchanged, byte for
  // byte, when the set is empty, when it is not a JSON object, or when none of the keys occurs.
  static std::string modelContextArguments(std::string_view arguments, const std::set<std::string>& omittedKeys);
};

}  // namespace kivo::kit_agent_tool
