#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "PluginAgentLoopRetry/AgentLoopRetryCoordinator.hpp"
#include "ProviderAgentLoop/AgentLoopRetryLifecycleProviding.hpp"

namespace kivo::plugin_agent_loop_retry {

// Retries turns that failed for a transient reason and offers AgentLoopRetryLifecycleProviding. At
// boot it builds the coordinator over the agent loop, message and conversation services (without
// one of them it logs and boots without retries) and registers itself unless another service holds
// that place; at shutdown it stops the coordinator and unregisters the service.
class AgentLoopRetryPlugin final : public kernel_core::SuperPlugin,
                                   public logging_kit::SuperLog<AgentLoopRetryPlugin>,
                                   public provider_agent_loop::AgentLoopRetryLifecycleProviding,
                                   public std::enable_shared_from_this<AgentLoopRetryPlugin> {
 public:
  static constexpr const char* pluginID = "com.vorlane.kivo.plugin.agent-loop-retry";
  static constexpr std::int64_t maxAttempts = 3;

  std::string id() const override { return pluginID; }
  int order() const override { return 9; }
  // It observes the agent loop service it finds at boot, so it boots after the plugin that puts the
  // engine in place of the kernel's in-memory default.
  std::vector<std::string> dependencies() const override { return {"com.vorlane.kivo.plugin.agent-loop"}; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;

  bool isRetrying(platform::foundation::UUID conversationID) const override;
  void cancelRetry(platform::foundation::UUID conversationID) override;
  [[nodiscard]] std::shared_ptr<provider_agent_loop::AgentLoopRetryLifecycleObserverHandle> addObserver(
      Observer observer) override;

  const std::shared_ptr<AgentLoopRetryCoordinator>& coordinator() const noexcept { return coordinator_; }

 private:
  std::shared_ptr<AgentLoopRetryCoordinator> coordinator_;
  std::unordered_map<platform::foundation::UUID, Observer> lifecycleObservers_;
};

}  // namespace kivo::plugin_agent_loop_retry
