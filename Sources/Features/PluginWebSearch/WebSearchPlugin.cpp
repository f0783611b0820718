/*
 * Connects the search tool to the kernel and keeps the network handle it searches with. The handle
 * sits in one static optional that network() and setNetwork() reach, and both assert the main
 * actor, so boot and shutdown have to run there too. Boot fills it from the kernel's network
 * service and the hosts file, WebSearchTool::execute reads it for a search, and shutdown empties
 * it.
 */
#include "PluginWebSearch/WebSearchPlugin.hpp"

#include <memory>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Log/Logger.hpp"
#include "PluginLLMProviders/ProviderHostSettings.hpp"
#include "PluginWebSearch/WebSearchTool.hpp"
#include "ProviderToolManager/ToolManagerProviding.hpp"

namespace kivo::plugin_web_search {

namespace {
std::optional<WebSearchRuntime::Network>& heldNetwork() {
  static std::optional<WebSearchRuntime::Network> network;
  return network;
}
}  // namespace

// Returns a copy, so a search already under way keeps its share of the service after reset().
std::optional<WebSearchRuntime::Network> WebSearchRuntime::network() {
  platform::async::assertMainActor("WebSearchRuntime::network");
  return heldNetwork();
}

void WebSearchRuntime::configure(kernel_core::KernelCoreContainer& kernel) {
  configure(kernel, plugin_llm_providers::ProviderHostSettings::defaultFile());
}

void WebSearchRuntime::configure(kernel_core::KernelCoreContainer& kernel,
                                 const std::optional<std::filesystem::path>& hostsFile) {
  auto service = kernel.resolveProvider<provider_network::NetworkProviding>();
  if (!service) {
    // Clears the handle instead of returning early with it untouched, so a service from an earlier
    // configure is not kept.
    setNetwork(std::nullopt);
    return;
  }
  static const platform::log::Logger logger("com.vorlane.kivo", "plugin.web-search");
  const auto hosts =
      plugin_llm_providers::ProviderHostSettings::load(hostsFile, {hostEntry}, logger, WebSearchPlugin::t());
  setNetwork(Network{std::move(service), *hosts.host(hostEntry, std::string_view(defaultHost)) + "/html/"});
}

void WebSearchRuntime::setNetwork(std::optional<Network> network) {
  platform::async::assertMainActor("WebSearchRuntime::setNetwork");
  heldNetwork() = std::move(network);
}

void WebSearchRuntime::reset() { setNetwork(std::nullopt); }

// The tool is created on the first call and then shared, so shutdown unregisters the same objects
// that boot registered.
const std::vector<kit_agent_tool::SuperAgentToolPtr>& WebSearchPlugin::tools() {
  static const std::vector<kit_agent_tool::SuperAgentToolPtr> list{std::make_shared<WebSearchTool>()};
  return list;
}

kernel_core::PluginMetadata WebSearchPlugin::metadata() const {
  return kernel_core::PluginMetadata(pluginID, "Web Search", "", "1.0.0", kernel_core::PluginCategory::integration,
                                     kernel_core::PluginStage::stable, kernel_core::PluginEnablePolicy::required, {});
}

void WebSearchPlugin::onBoot(kernel_core::KernelCoreContainer& kernel) {
  // Comes before registration, so the tool is not offered while the runtime is still unconfigured.
  WebSearchRuntime::configure(kernel);
  if (auto manager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    for (const auto& tool : tools()) manager->registerTool(tool, pluginID);
  }
}

void WebSearchPlugin::onShutdown(kernel_core::KernelCoreContainer& kernel) {
  if (auto manager = kernel.resolveProvider<provider_tool_manager::ToolManagerProviding>()) {
    for (const auto& tool : tools()) manager->unregisterTool(tool->name());
  }
  // Runs with or without a tool manager, so the network service is released either way.
  WebSearchRuntime::reset();
}

}  // namespace kivo::plugin_web_search
