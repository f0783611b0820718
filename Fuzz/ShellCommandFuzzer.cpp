// A command line a model asks to run: the risk analysis answers only low or high, and low only when
// every simple command of the line and every command nested in it is low as well; the splitter's
// segments are trimmed and never empty, and each is taken apart into words and redirections.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "BuiltInCommandTool/CommandRiskAnalyzer.hpp"
#include "BuiltInCommandTool/ShellWords.hpp"
#include "KitAgentTool/CommandRiskLevel.hpp"

namespace tool = kivo::built_in_command_tool;
using kivo::kit_agent_tool::CommandRiskLevel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view command(reinterpret_cast<const char*>(data), size);
  const CommandRiskLevel level = tool::CommandRiskAnalyzer::analyze(command);
  if (level != CommandRiskLevel::low && level != CommandRiskLevel::high) std::abort();

  const tool::CommandSplit split = tool::CommandRiskAnalyzer::split(command);
  for (const std::string& segment : split.segments) {
    if (segment.empty()) std::abort();
    if (segment.front() == ' ' || segment.back() == ' ') std::abort();
    (void)tool::shellWords(segment);
  }
  if (level == CommandRiskLevel::low) {
    if (split.isMalformed || split.hasOpaqueExpansion) std::abort();
    for (const std::string& nested : split.nestedCommands) {
      if (tool::CommandRiskAnalyzer::analyze(nested, 1) != CommandRiskLevel::low) std::abort();
    }
  }
  return 0;
}
