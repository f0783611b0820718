#pragma once
// `web_fetch`: fetches one URL and returns it as text, mostly Markdown (see WebFetchService).
#include <string>

#include "KitAgentTool/DefinedAgentTool.hpp"

namespace kivo::plugin_web_fetch {

class WebFetchTool final : public kit_agent_tool::DefinedAgentTool {
 public:
  static constexpr const char* defaultName = "web_fetch";

  explicit WebFetchTool(std::string name = defaultName);

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  // Fails with ToolExecutionError executionFailed for a missing or non-text "url" and when the
  // runtime holds no fetcher; the service's errors pass through unchanged.
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;
};

}  // namespace kivo::plugin_web_fetch
