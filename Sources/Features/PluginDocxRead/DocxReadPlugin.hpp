#pragma once
// Registers read_docx with the tool manager at boot (nothing without a tool manager) and removes it
// by name at shutdown. It writes no log lines.
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::plugin_docx_read {

class DocxReadPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<DocxReadPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.docx-read";

  static const std::vector<kit_agent_tool::SuperAgentToolPtr>& tools();

  std::string id() const override { return pluginID; }
  int order() const override { return 90; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;
};

}  // namespace kivo::plugin_docx_read
