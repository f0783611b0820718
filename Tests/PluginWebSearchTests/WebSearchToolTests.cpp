/*
 * Tests the web search tool from query to formatted list, with a loopback server in place of the
 * search engine. The fixture points the static WebSearchRuntime at that server, each search runs
 * the tool on a hand-pumped main actor, and the tool reads the network and the results page from
 * the runtime. Further tests call the HTML parser directly, boot and shut down the plugin, and
 * move the results page through a hosts file. Since the runtime is static, the fixture resets it
 * after each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginWebSearch/WebSearchPlugin.hpp"
#include "PluginWebSearch/WebSearchTool.hpp"
#include "ProviderNetwork/DefaultNetworkProviding.hpp"
#include "ProviderToolManager/DefaultToolManagerProviding.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using kivo::kit_agent_tool::ToolArgument;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::json::Json;
using kivo::test::FakeHttpServer;
using kivo::test::Reply;
using namespace kivo::plugin_web_search;

// Builds one result as the engine's page has it: the real address sits percent-escaped in the uddg
// parameter of a redirect link, and the snippet's quotes are escaped twice. For n = 1 the tool
// should give the title "Title 1", a link to page?a=1 on site1.org and a snippet with "1" in plain
// quotes.
std::string hit(int n, const std::string& classes = "result__a") {
  return "<div class=\"result\"><h2><a rel=\"nofollow\" class=\"" + classes +
         "\" href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fsite" + std::to_string(n) +
         ".org%2Fpage%3Fa%3D1&amp;rut=x\">Title <b>" + std::to_string(n) +
         "</b></a></h2><a class=\"result__snippet\" href=\"x\">Snippet &amp;quot;" + std::to_string(n) +
         "&amp;quot;</a></div>\n";
}

struct WebSearchToolTest : ::testing::Test {
  ScopedMainActor main;
  FakeHttpServer server;
  std::shared_ptr<kivo::provider_network::NetworkProviding> network =
      std::make_shared<kivo::provider_network::DefaultNetworkProviding>();

  // The server is a member and already built when this body runs, so its address can be asked for.
  WebSearchToolTest() { WebSearchRuntime::setNetwork(WebSearchRuntime::Network{network, server.url("/html/")}); }
  ~WebSearchToolTest() override { WebSearchRuntime::reset(); }

  std::string search(Json query) {
    ToolArgumentDictionary arguments;
    // A null query leaves the argument out altogether, while any other JSON value is passed on,
    // even one of the wrong type.
    if (!query.is_null()) arguments.emplace("query", ToolArgument(query));
    const WebSearchTool tool;
    auto handle = kivo::platform::async::spawn(tool.execute(std::move(arguments)));
    main.runUntilIdle();
    try {
      return handle.result();
    } catch (const std::exception& error) {
      return std::string("error: ") + error.what();
    }
  }
};

TEST_F(WebSearchToolTest, AnswersWithTheFirstFiveResults) {
  std::string page = "<html><body>";
  for (int n = 1; n <= 7; ++n) page += hit(n);
  server.enqueue(Reply::status(200).header("Content-Type", "text/html").body(page + "</body></html>"));
  const std::string answer = search(" rust async ");
  std::string expected = "## Web Search Results\n\n**Query**: rust async\n\n";
  // The page holds seven results; the list must stop at five and have no blank line after the
  // last.
  for (int n = 1; n <= 5; ++n) {
    if (n > 1) expected += "\n\n";
    expected += std::to_string(n) + ". [Title " + std::to_string(n) + "](https://site" + std::to_string(n) +
                ".org/page?a=1)\n   Snippet \"" + std::to_string(n) + "\"";
  }
  EXPECT_EQ(answer, expected);
  ASSERT_EQ(server.requests().size(), 1u);
  // The query was trimmed first, and its inner space is sent as %20, not as a plus sign.
  EXPECT_EQ(server.requests()[0].target, "/html/?q=rust%20async");
  EXPECT_EQ(server.requests()[0].header("User-Agent"), "Kivo/1.0");
}

TEST_F(WebSearchToolTest, KeepsOnlyResultAnchorsWithATitleAndALink) {
  // Two of the seven title anchors pass. The class must be a whole word in the right case, though
  // attribute names may be in capitals; values in single quotes are not read; an image alone gives
  // no title. The snippet that never closes is ignored, so both results have none.
  const std::string page =
      "<a class=\"result__a2\" href=\"https://a\">wrong class</a>"
      "<a class=\"RESULT__A\" href=\"https://b\">capitals</a>"
      "<a CLASS=\"big result__a\" HREF=\"https://c.org/x\">[bracketed] title</a>"
      "<a class=\"result__a\" href=\"https://d\"><img src=\"i.png\"></a>"
      "<a class=\"result__a\">no link</a>"
      "<a class='result__a' href=\"https://e\">single quotes</a>"
      "<a class=\"result__a\" href=\"/relative?x=1&amp;y=2\">relative</a>"
      "<a class=\"result__snippet\">snippet without its end";
  const auto results = WebSearchTool::parseResults(page);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], (WebSearchResult{"[bracketed] title", "https://c.org/x", std::nullopt}));
  EXPECT_EQ(results[1], (WebSearchResult{"relative", "/relative?x=1&y=2", std::nullopt}));
  // Tags are removed before entities are decoded, or the decoded <b> would vanish as a tag.
  // Decoding runs twice: &amp;lt; becomes &lt; and then <. Runs of white space shrink to one
  // space.
  EXPECT_EQ(WebSearchTool::cleanText("a &amp;lt;b&amp;gt; <i>c</i>\n\t d"), "a <b> c d");
}

// A target that is empty or not valid UTF-8 leaves the original link in place, with nothing but
// its &amp; decoded. The byte 0xAD cannot start a character, and 0xC3 needs a second byte that is
// missing. The last case has no target and must keep its empty query.
TEST_F(WebSearchToolTest, ALinkIsTheEnginesTargetOnlyWhenItDecodesToText) {
  struct Case {
    const char* name;
    std::string href;
    std::string expected;
  };
  const Case cases[] = {
      {"an escaped target", "//duckduckgo.com/l/?uddg=https%3A%2F%2Fsite.org%2Fcaf%C3%A9&amp;rut=x",
       "https://site.org/caf\u00e9"},
      {"an empty target", "//duckduckgo.com/l/?uddg=&amp;rut=x", "//duckduckgo.com/l/?uddg=&rut=x"},
      {"a target whose escapes are no UTF-8", "//duckduckgo.com/l/?uddg=https%3A%2F%2Fsite.org%2Fpage%aD&amp;rut=x",
       "//duckduckgo.com/l/?uddg=https%3A%2F%2Fsite.org%2Fpage%aD&rut=x"},
      {"a cut escape", "//duckduckgo.com/l/?uddg=https%3A%2F%2Fs%C3&amp;rut=x",
       "//duckduckgo.com/l/?uddg=https%3A%2F%2Fs%C3&rut=x"},
      {"an empty query before a fragment", "https://site.org/page?#top", "https://site.org/page?#top"},
  };
  for (const auto& c : cases) {
    // Adds the case name to each failure in this round, including those of the ASSERT.
    SCOPED_TRACE(c.name);
    const auto results = WebSearchTool::parseResults("<a class=\"result__a\" href=\"" + c.href + "\">Title</a>");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].url, c.expected);
  }
}

TEST_F(WebSearchToolTest, ReportsFailuresInTheirOwnWords) {
  // Absent, numeric and blank queries give one and the same message.
  EXPECT_EQ(search(nullptr), "error: Failed to execute 'web_search': Missing required 'query' parameter");
  EXPECT_EQ(search(5), "error: Failed to execute 'web_search': Missing required 'query' parameter");
  EXPECT_EQ(search("  "), "error: Failed to execute 'web_search': Missing required 'query' parameter");

  // A readable page without results is a valid answer, not an error.
  server.enqueue(Reply::status(200).body("<html>nothing here</html>"));
  EXPECT_EQ(search("q"), "## Web Search Results\n\n**Query**: q\n**Status**: No results found.");
  // The body holds a good result, yet the status decides first: anything but 200 here means that
  // the search did not run.
  server.enqueue(Reply::status(202).body(hit(1)));
  EXPECT_EQ(
      search("q"),
      "error: Failed to execute 'web_search': Search backend returned HTTP 202 instead of 200; the search did not "
      "run. This is a backend failure, not evidence that the web has no such information.");
  // These two bytes are not valid UTF-8, so the page cannot be read as text; that must not look
  // like an empty result list.
  server.enqueue(Reply::status(200).body("\xFF\xFE"));
  EXPECT_EQ(search("q"),
            "error: Failed to execute 'web_search': Search backend returned an unreadable response; the search did not "
            "run.");
  WebSearchRuntime::reset();
  EXPECT_EQ(search("q"), "error: Failed to execute 'web_search': Network service is unavailable.");
}

TEST_F(WebSearchToolTest, ThePluginRegistersTheToolAndRemovesIt) {
  kivo::kernel_core::KernelCoreContainer kernel;
  auto tools = std::make_shared<kivo::provider_tool_manager::DefaultToolManagerProviding>();
  kernel.registerProvider<kivo::provider_tool_manager::ToolManagerProviding>(tools);
  kernel.registerProvider<kivo::provider_network::NetworkProviding>(network);
  WebSearchPlugin plugin;
  // Boot replaces the loopback setting of the fixture with the public results page, so no search
  // is made until the network has been removed.
  plugin.onBoot(kernel);
  ASSERT_TRUE(tools->tool("web_search"));
  EXPECT_EQ(WebSearchRuntime::network()->service, network);
  EXPECT_EQ(WebSearchRuntime::network()->resultsPage, "https://html.duckduckgo.com/html/");
  EXPECT_EQ(tools->tool("web_search")->displaySummary({}), "搜索网页");
  plugin.onShutdown(kernel);
  EXPECT_FALSE(tools->tool("web_search"));
  EXPECT_FALSE(WebSearchRuntime::network());

  // Without a network service the tool is registered and its calls fail.
  kernel.unregisterProvider<kivo::provider_network::NetworkProviding>();
  plugin.onBoot(kernel);
  ASSERT_TRUE(tools->tool("web_search"));
  // Booting without a network service leaves the runtime empty instead of keeping an earlier
  // setting.
  EXPECT_FALSE(WebSearchRuntime::network());
  EXPECT_EQ(search("q"), "error: Failed to execute 'web_search': Network service is unavailable.");
  plugin.onShutdown(kernel);
}

TEST_F(WebSearchToolTest, TheHostsFileMovesTheResultsPageToALoopbackOrTLSHost) {
  kivo::kernel_core::KernelCoreContainer kernel;
  kernel.registerProvider<kivo::provider_network::NetworkProviding>(network);
  const auto hostsFile = kivo::test::makeTempDirectory("web-search-hosts") / "provider-hosts.json";
  const auto resultsPageFor = [&](const std::string& entry) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // configure reads it. Opening it again discards the previous entry.
    std::ofstream(hostsFile) << Json{{"web-search", entry}}.dump();
    WebSearchRuntime::configure(kernel, hostsFile);
    return WebSearchRuntime::network()->resultsPage;
  };
  // The entry names just the host; the path /html/ is added to it.
  EXPECT_EQ(resultsPageFor("https://search.example.org"), "https://search.example.org/html/");
  // Plain http leaves this machine: the default host stays.
  EXPECT_EQ(resultsPageFor("http://search.example.org"), "https://html.duckduckgo.com/html/");
  // With no hosts file at all the default page applies.
  WebSearchRuntime::configure(kernel, std::nullopt);
  EXPECT_EQ(WebSearchRuntime::network()->resultsPage, "https://html.duckduckgo.com/html/");

  // Plain http is accepted for a loopback host, and the slash at the end of the entry is not
  // doubled.
  EXPECT_EQ(resultsPageFor(server.url("/")), server.url("/html/"));
  server.enqueue(Reply::status(200).header("Content-Type", "text/html").body(hit(1)));
  // A real search confirms that the tool uses the moved page and not just that the setting was
  // stored.
  EXPECT_NE(search("kivo").find("1. [Title 1](https://site1.org/page?a=1)"), std::string::npos);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/html/?q=kivo");
}

}  // namespace
