#pragma once

#include <string>
#include <string_view>

#include "KitAgentTool/ToolArgument.hpp"

namespace kivo::provider_tool_manager {

// How the arguments text of a tool call becomes named argument values and back. Pure functions,
// callable from any thread.
struct ToolArgumentCoding {
  ToolArgumentCoding() = delete;

  // The members of the JSON object in `text`; an empty text gives no arguments. When the text is not
  // one JSON object, the last flat object that ends it (followed at most by one line break) is taken,
  // so a model's words before the arguments, or an earlier object, do not spoil the call. Throws
  // platform::json::JsonError: the reader's own error, or "Tool arguments must be a JSON object" for
  // a well-formed list without such an object.
  static kit_agent_tool::ToolArgumentDictionary decodeArguments(std::string_view text);

  // Compact JSON object text ("/" written as "\/"); "{}" when the values cannot be written.
  static std::string encodeArguments(const kit_agent_tool::ToolArgumentDictionary& arguments);

  // The first 4000 user-perceived characters of `text`.
  static std::string truncatedArguments(std::string_view text);

  static constexpr std::size_t maximumRecordedArgumentsLength = 4000;
};

}  // namespace kivo::provider_tool_manager
