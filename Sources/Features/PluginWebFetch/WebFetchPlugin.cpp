/*
 * Connects the tool to the kernel's network service and holds the one fetcher shared by the
 * process. Boot installs the fetcher before the tool is registered, and shutdown undoes this in
 * reverse order. Reads and writes of the fetcher both assert the main actor, which takes the place
 * of a lock.
 */
#include "PluginWebFetch/WebFetchPlugin.hpp"

#include <memory>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/MainActor.hpp"
#include "PluginWebFetch/WebFetchRuntime.hpp"
#include "PluginWebFetch/WebFetchTool.hpp"
#include "ProviderNetwork/NetworkProviding.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_web_fetch {

namespace {
// Returns a reference so that the setter can replace the pointer in place. It checks no thread
// itself, so access goes through the asserting functions below.
std::shared_ptr<const WebFetchFetching>& heldFetcher() {
  static std::shared_ptr<const WebFetchFetching> fetcher;
  return fetcher;
}
}  // namespace

std::shared_ptr<const WebFetchFetching> WebFetchRuntime::fetcher() {
  platform::async::assertMainActor("WebFetchRuntime::fetcher");
  return heldFetcher();
}

void WebFetchRuntime::configure(kernel_core::KernelCoreContainer& kernel) {
  if (auto network = kernel.resolveProvider<provider_network::NetworkProviding>()) {
    setFetcher(std::make_shared<KernelWebFetchFetcher>(std::move(network)));
  }
}

void WebFetchRuntime::setFetcher(std::shared_ptr<const WebFetchFetching> fetcher) {
  platform::async::assertMainActor("WebFetchRuntime::setFetcher");
  heldFetcher() = std::move(fetcher);
}

// Callers that already took the fetcher keep it alive through their own shared pointer.
void WebFetchRuntime::reset() { setFetcher(nullptr); }

// The list is built once, so boot and shutdown work on the same tool instance.
const std::vector<kit_agent_tool::SuperAgentToolPtr>& WebFetchPlugin::tools() {
  static const std::vector<kit_agent_tool::SuperAgentToolPtr> list{std::make_shared<WebFetchTool>()};
  return list;
}

kernel_core::PluginMetadata WebFetchPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Web Fetch", "", "1.0.0", kernel_core::PluginCategory::integration,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::required, {});
}

void WebFetchPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  WebFetchRuntime::configure(kernel);
  if (auto manager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    for (const auto& tool : tools()) manager->registerTool(tool, pluginID);
  }
}

void WebFetchPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  if (auto manager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    // The tool goes first, so the manager no longer offers it once the fetcher is cleared.
    for (const auto& tool : tools()) manager->unregisterTool(tool->name());
  }
  WebFetchRuntime::reset();
}

}  // namespace kivo::plugin_web_fetch
