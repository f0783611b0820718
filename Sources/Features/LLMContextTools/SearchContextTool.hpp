#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KivoLoggingKit/SuperLog.hpp"
#include "LLMContextTools/ContextTool.hpp"

namespace kivo::llm_context_tools {

// "search_context": finds a keyword or phrase, ignoring case, in the summaries of the calling
// conversation's resident compression blocks and in the contents of its history messages (folded
// ones included), and lists each match with the block or message id and a snippet around it. Block
// entries come first; one entry per text, for its first occurrence; at most `limit` entries.
// Arguments: "query" (required, trimmed), "scope" ("summaries", "messages", anything else both) and
// "limit" (1...50, default 20). A missing or empty query fails with
// ToolExecutionError::executionFailed; no match is a plain result.
class SearchContextTool final : public ContextTool, public logging_kit::SuperLog<SearchContextTool> {
 public:
  static constexpr const char* defaultName = "search_context";
  static constexpr std::int64_t defaultLimit = 20;
  static constexpr std::int64_t maximumLimit = 50;
  // A snippet starts this many characters before the match and is at most this long.
  static constexpr std::size_t snippetLead = 80;
  static constexpr std::size_t snippetLength = 240;

  SearchContextTool(std::string name, ContextToolsSourcePtr source);

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;

  // The characters of `text` from `matchPosition` − 80 (at least 0) on, at most 240 of them, with
  // "…" before when the snippet does not start the text and after when it does not end it.
  // Positions are in characters (grapheme clusters).
  static std::string snippet(std::string_view text, std::size_t matchPosition);
};

}  // namespace kivo::llm_context_tools
