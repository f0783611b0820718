#pragma once

#include <memory>
#include <string>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"

namespace kivo::plugin_llm_manager {

class CustomLLMManager;
class LLMManagerCapabilityAdapter;

// Puts the running system's LLM manager in place. Its boot makes a CustomLLMManager (which
// restores the persisted selection), replaces whatever is registered under LLMManaging with it
// (the start-up's in-memory manager; nothing moves over from it but the persisted selection) and
// makes the capability through which API-key cards reach the manager without keeping it alive,
// then registers the two API-key cards as message renderers when the kernel has a rendering
// service. A failed registration fails the boot. Shutdown removes the two renderers, drops the
// plugin's references and leaves the service in the kernel.
//
// Boot order 5: before every plugin that looks the manager up (7 and later) or registers providers
// with it (100 and 1000).
class PluginLLMManager final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<PluginLLMManager> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.llm-manager";
  static constexpr int pluginOrder = 5;
  static constexpr const char* missingKeyRendererID = "llm-provider-api-key-missing";
  static constexpr const char* accessFailedRendererID = "llm-provider-api-key-access-failed";
  static kernel_core::PluginMetadata pluginMetadata();
  static std::string emoji() { return "🧭"; }

  std::string id() const override { return pluginID; }
  int order() const override { return pluginOrder; }
  kernel_core::PluginMetadata metadata() const override { return pluginMetadata(); }

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  // Set by a boot, dropped at shutdown.
  const std::shared_ptr<CustomLLMManager>& manager() const noexcept { return manager_; }
  const std::shared_ptr<LLMManagerCapabilityAdapter>& capability() const noexcept { return capability_; }

 private:
  std::shared_ptr<CustomLLMManager> manager_;
  std::shared_ptr<LLMManagerCapabilityAdapter> capability_;
};

}  // namespace kivo::plugin_llm_manager
