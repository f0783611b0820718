/*
 * Connects the add_llm_provider tool and its proposal row to the running app. Boot looks up each
 * service in the kernel and goes on without those it can't find, except that a missing renderer
 * registry ends it early. The renderer keeps the services it is given at boot, so one that appears
 * later doesn't reach it. Shutdown looks the two registries up again instead of keeping pointers
 * from boot.
 */
#include "PluginToolLLMProvider/PluginLLMProviderToolPlugin.hpp"

#include <memory>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMManager/UserDefinedCloudProviderStore.hpp"
#include "PluginToolLLMProvider/AddLLMProviderTool.hpp"
#include "PluginToolLLMProvider/LLMProviderRowRenderer.hpp"
#include "ProviderConversation/ConversationManaging.hpp"
#include "ProviderLLMManager/LLMManaging.hpp"
#include "ProviderMessageRendering/ToolCallRenderingProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_tool_llm_provider {

using platform::log::pub;
using provider_message_rendering::ToolCallRenderingProviding;
using provider_tool_manager::ToolManagerProviding;

namespace {

// Built on first use and then shared; the language makes that first construction thread-safe.
const platform::log::Logger& logger() {
  static const platform::log::Logger instance(PluginLLMProviderToolPlugin::pluginID, "PluginLLMProviderToolPlugin");
  return instance;
}

}  // namespace

kernel_core::PluginMetadata PluginLLMProviderToolPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "LLM Provider Tool", "", "1.0.0", kernel_core::PluginCategory::llm,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::alwaysOn, {});
}

void PluginLLMProviderToolPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  if (const auto tools = kernel.resolveProvider<ToolManagerProviding>()) {
    tools->registerTool(std::make_shared<const AddLLMProviderTool>(), pluginID);
  } else {
    logger().error(pub(t()), "Failed to resolve ToolManagerProviding; add_llm_provider was not registered");
  }

  const auto rendering = kernel.resolveProvider<ToolCallRenderingProviding>();
  if (!rendering) {
    logger().error(pub(t()),
                   "Failed to resolve ToolCallRenderingProviding; the proposal card will fall back to the default "
                   "tool row");
    // What follows only prepares the renderer's arguments, so without a registry there is nothing
    // left to do.
    return;
  }
  // Stays null when the service is missing; the renderer is still registered and passes the null
  // on to the view model.
  std::shared_ptr<plugin_llm_manager::UserDefinedCloudProviderStore> store;
  if (const auto service = kernel.resolveProvider<plugin_llm_manager::UserDefinedCloudProviderStoreProviding>()) {
    store = service->store();
  } else {
    logger().error(pub(t()), "UserDefinedCloudProviderStoreProviding is unavailable; the proposal card cannot save the "
                             "provider");
  }
  auto manager = kernel.resolveProvider<provider_llm_manager::LLMManaging>();
  auto conversations = kernel.resolveProvider<provider_conversation::ConversationManaging>();
  if (!conversations) {
    logger().error(pub(t()), "ConversationManaging is unavailable; the proposal card cannot switch the current "
                             "conversation");
  }
  rendering->registerRenderer(
      std::make_shared<const LLMProviderRowRenderer>(std::move(store), std::move(manager), std::move(conversations)));
}

void PluginLLMProviderToolPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  if (const auto rendering = kernel.resolveProvider<ToolCallRenderingProviding>()) {
    // rendererID is also what the renderer's id() returns, so the row can be removed here without
    // a pointer to it.
    rendering->unregister(LLMProviderRowRenderer::rendererID);
  }
  if (const auto tools = kernel.resolveProvider<ToolManagerProviding>()) tools->unregisterTool(AddLLMProviderTool::toolName);
}

}  // namespace kivo::plugin_tool_llm_provider
