#pragma once

#include <string>
#include <vector>

#include "KivoLoggingKit/SuperLog.hpp"
#include "LLMContextTools/ContextTool.hpp"

namespace kivo::llm_context_tools {

// "context_status": a read-only report of how the calling conversation's context is composed: the
// history's size, the resident compression blocks per tier, the coverage watermark, the verbatim
// recent zone and what the behind-the-scenes compaction calls cost. Takes no arguments (any given
// are ignored) and never fails.
class ContextStatusTool final : public ContextTool, public logging_kit::SuperLog<ContextStatusTool> {
 public:
  static constexpr const char* defaultName = "context_status";

  ContextStatusTool(std::string name, ContextToolsSourcePtr source);

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<kit_agent_tool::ToolCallResult> executeWithContext(
      kit_agent_tool::ToolExecutionContext context, kit_agent_tool::ToolArgumentDictionary arguments) const override;

  // The report over what the reads gave: the history, every loaded block and the conversation's
  // usage entries (of which only the compaction entries count).
  static std::string report(const std::vector<provider_message::Message>& messages,
                            const std::vector<llm_context_stores::CompressionBlock>& blocks,
                            const std::vector<provider_llm_context::LLMAuxiliaryUsageEntry>& usageEntries);
};

}  // namespace kivo::llm_context_tools
