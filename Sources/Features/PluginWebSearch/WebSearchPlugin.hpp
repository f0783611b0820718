#pragma once
// Puts web_search into the kernel: at boot it configures the search runtime and registers the tool
// under "WebSearch" (nothing without a tool manager); at shutdown it removes the tool by name and
// clears the runtime. It writes no log lines but the one for an unusable host setting.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KernelCore/SuperPlugin.hpp"
#include "KitAgentTool/SuperAgentTool.hpp"
#include "KivoLoggingKit/SuperLog.hpp"
#include "ProviderNetwork/NetworkProviding.hpp"

namespace kivo::plugin_web_search {

// The network service the tool searches through and the results page, held on the main actor.
struct WebSearchRuntime {
  WebSearchRuntime() = delete;
  struct Network {
    std::shared_ptr<provider_network::NetworkProviding> service;
    std::string resultsPage;
  };
  // The entry of the provider hosts file that moves the results page to another host (an origin:
  // https, or http to a loopback host), and the host used without one.
  static constexpr const char* hostEntry = "web-search";
  static constexpr const char* defaultHost = "https://html.duckduckgo.com";

  static std::optional<Network> network();
  // The kernel's network service with the results page "<host>/html/" of the host the hosts file
  // names, else of the default host; none without a network service.
  static void configure(kernel_core::KernelCoreContainer& kernel);
  static void configure(kernel_core::KernelCoreContainer& kernel,
                        const std::optional<std::filesystem::path>& hostsFile);
  static void setNetwork(std::optional<Network> network);
  static void reset();
};

class WebSearchPlugin final : public kernel_core::SuperPlugin, public logging_kit::SuperLog<WebSearchPlugin> {
 public:
  static constexpr const char* pluginID = "WebSearch";

  static const std::vector<kit_agent_tool::SuperAgentToolPtr>& tools();

  std::string id() const override { return pluginID; }
  int order() const override { return 101; }
  kernel_core::PluginMetadata metadata() const override;

  void onBoot(kernel_core::KernelCoreContainer& kernel) override;
  void onShutdown(kernel_core::KernelCoreContainer& kernel) override;
};

}  // namespace kivo::plugin_web_search
