#pragma once

#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::plugin_tool_llm_provider {

// Offers the agent "add_llm_provider" and the chat the proposal card for its calls. Boot registers
// the tool with the tool manager, then the row renderer with the chat's renderer registry, holding
// the user-defined provider store, the LLM manager and the conversation manager found at that
// moment (each may be missing; the card then fails or does less, as its model says). Shutdown
// removes both.
class PluginLLMProviderToolPlugin final : public kernel_core::SuperPlugin,
                                          public logging_kit::SuperLog<PluginLLMProviderToolPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.tool-llm-provider";

  std::string id() const override { return pluginID; }
  int order() const override { return 120; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;
};

}  // namespace kivo::plugin_tool_llm_provider
