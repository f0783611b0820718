#pragma once
// Puts web_fetch into the kernel: at boot it configures the fetch runtime and registers the tool with
// the tool manager under "WebFetch" (without a tool manager it registers nothing and still boots); at
// shutdown it removes the tool by name and clears the runtime. It writes no log lines.
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::plugin_web_fetch {

class WebFetchPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<WebFetchPlugin> {
 public:
  static constexpr const char* pluginID = "WebFetch";

  static const std::vector<kit_agent_tool::SuperAgentToolPtr>& tools();

  std::string id() const override { return pluginID; }
  int order() const override { return 100; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;
};

}  // namespace kivo::plugin_web_fetch
