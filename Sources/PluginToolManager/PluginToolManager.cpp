#include "PluginToolManager/PluginToolManager.hpp"

#include <semaphore>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginToolManager/ToolCallsObserver.hpp"
#include "PluginToolManager/ToolManager.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderMessage/MessageManaging.hpp"
#include "ProviderStorage/StorageProviding.hpp"
#include "ProviderToolManager/ToolCallRecordStore.hpp"
#include "ProviderToolManager/ToolJobRecordStore.hpp"
#include "ToolJobScheduler/ToolExecutionManager.hpp"

namespace kivo::plugin_tool_manager {

using kernel_core::KernelCoreContainer;
using platform::async::Task;
using platform::log::pub;
using provider_tool_manager::ToolCallRecordStore;
using provider_tool_manager::ToolJobRecordStore;
using provider_tool_manager::ToolManagerProviding;

namespace {

const platform::log::Logger& logger() {
  static const platform::log::Logger instance("com.vorlane.kivo.plugin.tool-manager", "Plugin");
  return instance;
}

// Runs the task on an executor of its own and blocks the calling thread until it has ended. The task
// must not need the caller's executor.
void runToEnd(Task<void> task) {
  std::binary_semaphore done(0);
  auto executor = platform::async::SerialExecutor::make("com.vorlane.kivo.plugin.tool-manager.shutdown");
  platform::async::spawnOn(executor, [&task, &done]() -> Task<void> {
    co_await std::move(task);
    done.release();
  });
  done.acquire();
}

}  // namespace

kernel_core::PluginMetadata PluginToolManager::pluginMetadata() {
  return kernel_core::PluginMetadata(pluginID, "Plugin Tool Manager", "", "1.0.0", kernel_core::PluginCategory::core,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void PluginToolManager::onBoot(KernelCoreContainer& kernel) {
  auto manager = ToolManager::make();
  service_ = manager;
  if (const auto storage = kernel.resolveProvider<provider_storage::StorageProviding>()) {
    const auto directory = storage->directory(pluginID);
    manager->setRecordStore(ToolCallRecordStore::make(directory));
    manager->setJobRecordStore(ToolJobRecordStore::make(directory));
  }

  kernel.unregisterProvider<ToolManagerProviding>();
  kernel.registerProvider<ToolManagerProviding>(manager);
}

void PluginToolManager::onReady(KernelCoreContainer& kernel) {
  const auto agentLoop = kernel.resolveProvider<provider_agent_loop::AgentLoopProviding>();
  const auto conversations = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  const auto messages = kernel.resolveProvider<provider_message::MessageManaging>();
  if (!agentLoop || !conversations || !messages || !service_) {
    logger().error(pub(emoji()), "无法建立 AgentLoop → ToolManager 事件订阅");
    return;
  }
  service_->setConversationManager(conversations);
  agentLoopToolCallsObserver_ = ToolCallsObserver::make(*agentLoop, service_, conversations);
}

void PluginToolManager::onShutdown(KernelCoreContainer&) {
  if (agentLoopToolCallsObserver_) agentLoopToolCallsObserver_->cancel();
  agentLoopToolCallsObserver_.reset();
  if (const auto manager = std::exchange(service_, nullptr)) {
    // Both waits run on the stores' own executors, never on the main actor, which is blocked here.
    manager->toolExecutionManager()->shutdown();
    if (const auto store = manager->recordStore()) runToEnd(store->stopFlushLoop());
  }
}

}  // namespace kivo::plugin_tool_manager
