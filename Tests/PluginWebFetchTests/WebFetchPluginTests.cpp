/*
 * Drives the web-fetch plugin and its tool as a host would: boot on a kernel container, run the
 * tool, shut down. The tool takes its fetcher from the static WebFetchRuntime and its cache from
 * the shared WebFetchCache, so both outlive a test and have to be put back afterwards. Calls are
 * spawned on a main actor that the fixture pumps by hand, and their outcome comes back as plain
 * text. The network is either absent or replaced by a counting fetcher, so no page is really
 * loaded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginWebFetch/WebFetchCache.hpp"
#include "PluginWebFetch/WebFetchPlugin.hpp"
#include "PluginWebFetch/WebFetchRuntime.hpp"
#include "PluginWebFetch/WebFetchTool.hpp"
#include "ProviderNetwork/DefaultNetworkProviding.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/AgentToolCalls.hpp"

namespace {

using kivo::kernel_core::KernelCoreContainer;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::Task;
using kivo::platform::json::Json;
using kivo::test::toolArguments;
using namespace kivo::plugin_web_fetch;

// Counts its requests and answers each with the same small page.
struct CountingFetcher : WebFetchFetching {
  // Mutable because fetch is const, yet the count has to grow.
  mutable int requests = 0;
  Task<WebFetchResult> fetch(WebFetchRequest request) const override {
    ++requests;
    co_return WebFetchResult{"<p>page</p>", WebFetchResponse{200, {{"Content-Type", "text/html"}}, request.url}};
  }
};

struct WebFetchPluginTest : ::testing::Test {
  ScopedMainActor main;
  std::shared_ptr<KernelCoreContainer> kernel = std::make_shared<KernelCoreContainer>();
  std::shared_ptr<kivo::provider_tool_manager::DefaultToolManagerProviding> tools =
      std::make_shared<kivo::provider_tool_manager::DefaultToolManagerProviding>();
  WebFetchPlugin plugin;

  // The runtime is static; a fetcher left in it would be seen by the next test.
  ~WebFetchPluginTest() override { WebFetchRuntime::reset(); }

  // Builds a new tool for each call, so whatever two calls share must live outside the tool. A
  // thrown error turns into text with the prefix "error: ", which lets one string comparison cover
  // success and failure.
  std::string run(ToolArgumentDictionary arguments) {
    const WebFetchTool tool;
    auto handle = kivo::platform::async::spawn(tool.execute(std::move(arguments)));
    // The spawned task makes its progress here; its result is read only after the executor has run
    // out of work.
    main.runUntilIdle();
    try {
      return handle.result();
    } catch (const std::exception& error) {
      return std::string("error: ") + error.what();
    }
  }
};

TEST_F(WebFetchPluginTest, BootRegistersTheToolAndShutdownRemovesItAndTheFetcher) {
  kernel->registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);
  kernel->registerProvider<kivo::provider_network::NetworkProviding>(
      std::make_shared<kivo::provider_network::DefaultNetworkProviding>());
  plugin.onBoot(*kernel);
  ASSERT_TRUE(tools->tool("web_fetch"));
  // The cast checks which fetcher boot installed: the one backed by the kernel's network service.
  EXPECT_TRUE(std::dynamic_pointer_cast<const KernelWebFetchFetcher>(WebFetchRuntime::fetcher()));
  plugin.onShutdown(*kernel);
  EXPECT_FALSE(tools->tool("web_fetch"));
  EXPECT_FALSE(WebFetchRuntime::fetcher());
  // The tool object in run is not the registered one, so it can still execute after shutdown and
  // shows that the fetcher is gone.
  EXPECT_EQ(run(toolArguments({{"url", "https://example.com"}})),
            "error: Failed to execute 'web_fetch': Network service is unavailable.");

  // Without a network service the tool is there, and every call fails.
  kernel->unregisterProvider<kivo::provider_network::NetworkProviding>();
  plugin.onBoot(*kernel);
  ASSERT_TRUE(tools->tool("web_fetch"));
  EXPECT_EQ(run(toolArguments({{"url", "https://example.com"}})),
            "error: Failed to execute 'web_fetch': Network service is unavailable.");
  plugin.onShutdown(*kernel);

  // Without a tool manager nothing is registered and boot still succeeds.
  KernelCoreContainer bare;
  plugin.onBoot(bare);
  plugin.onShutdown(bare);
}

TEST_F(WebFetchPluginTest, DescribesItselfTheSameForEveryCall) {
  const WebFetchTool tool;
  EXPECT_EQ(tool.name(), "web_fetch");
  EXPECT_EQ(tool.displaySummary(toolArguments({{"url", 1}})), "抓取网页内容");
  EXPECT_EQ(tool.riskLevel({}), kivo::kit_agent_tool::CommandRiskLevel::medium);
  EXPECT_FALSE(tool.requiresApproval({}));
  EXPECT_EQ(tool.executionCapability(), kivo::kit_agent_tool::ToolExecutionCapability::parallelReadOnly);
  const Json schema = tool.inputSchema(kivo::kit_agent_tool::LanguagePreference::chinese);
  EXPECT_EQ(schema["required"], Json::array({"url"}));
  EXPECT_EQ(schema["properties"]["url"]["type"], "string");
  EXPECT_TRUE(tool.description(kivo::kit_agent_tool::LanguagePreference::chinese).starts_with("Fetch and extract"));
}

TEST_F(WebFetchPluginTest, ChecksItsArgumentsAndSharesTheCacheBetweenCalls) {
  // No fetcher is set yet, and the complaint is still about the url: arguments are checked before
  // the network.
  EXPECT_EQ(run(toolArguments({{"url", 42}})),
            "error: Failed to execute 'web_fetch': Missing required 'url' parameter");
  EXPECT_EQ(run(toolArguments(Json::object())),
            "error: Failed to execute 'web_fetch': Missing required 'url' parameter");

  auto fetcher = std::make_shared<CountingFetcher>();
  WebFetchRuntime::setFetcher(fetcher);
  // A blank string passes the tool's own check and is refused further in, so the "Failed to
  // execute" prefix is missing here.
  EXPECT_EQ(run(toolArguments({{"url", " "}})), "error: Missing required 'url' parameter");
  // Without this an entry left by an earlier run of the same URL could answer the first call, and
  // the count below would be 0.
  WebFetchCache::shared().clear();
  const std::string first = run(toolArguments({{"url", "https://example.com/shared"}, {"prompt", 7}}));
  EXPECT_TRUE(first.starts_with("## Web Fetch Result\n")) << first;  // a numeric prompt is no prompt
  EXPECT_TRUE(first.ends_with("### Content (Markdown)\n\npage")) << first;
  const std::string second = run(toolArguments({{"url", "https://example.com/shared"}}));
  EXPECT_TRUE(second.starts_with("## Web Fetch Result (Cached)")) << second;
  // Two calls, one request: the second answer came from the shared cache.
  EXPECT_EQ(fetcher->requests, 1);
  WebFetchCache::shared().clear();
}

}  // namespace
