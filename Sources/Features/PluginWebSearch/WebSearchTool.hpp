/*
 * Declares the search tool, the hit it works with and the error its backend path raises. A search
 * flows from execute through performSearch to parseResults, and the static helpers below it handle
 * single pieces of HTML without touching tool state. The one member a tool adds is its optional
 * client, set at construction.
 */
#pragma once
// `web_search`: sends the query to the search engine's HTML results page and answers with the first
// five hits as a numbered Markdown list (title, link, snippet).
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "KitAgentTool/DefinedAgentTool.hpp"

namespace kivo::provider_network {
// A forward declaration is enough, as this header names the type only inside a shared_ptr.
class NetworkProviding;
}

namespace kivo::plugin_web_search {

// The parser emits hits with a non-empty title and url; snippet is nullopt when none was found.
struct WebSearchResult {
  std::string title;
  std::string url;
  std::optional<std::string> snippet;
  bool operator==(const WebSearchResult&) const = default;
};

class WebSearchError : public std::runtime_error {
 public:
  enum class Kind { badStatus, invalidResponse };
  static WebSearchError badStatus(int status);
  static WebSearchError invalidResponse();
  Kind kind() const noexcept { return kind_; }
  int status() const noexcept { return status_; }

 private:
  // Private, so errors come from the two factories, which keep kind, status and message
  // consistent.
  WebSearchError(Kind kind, int status, std::string message);
  Kind kind_;
  int status_;
};

class WebSearchTool final : public kit_agent_tool::DefinedAgentTool {
 public:
  static constexpr const char* defaultName = "web_search";

  using SearchClient = std::function<platform::async::Task<std::vector<WebSearchResult>>(std::string query)>;

  // An empty client selects the kernel's network service, looked up at each execute and not at
  // construction.
  explicit WebSearchTool(SearchClient searchClient = {}, std::string name = defaultName);

  std::string displaySummary(const kit_agent_tool::ToolArgumentDictionary& arguments) const override;
  platform::async::Task<std::string> execute(kit_agent_tool::ToolArgumentDictionary arguments) const override;

  static platform::async::Task<std::vector<WebSearchResult>> performSearch(
      std::string query, std::shared_ptr<provider_network::NetworkProviding> network, std::string resultsPage);
  static std::vector<WebSearchResult> parseResults(std::string_view html);
  static std::optional<std::string> attributeValue(std::string_view name, std::string_view attributes);
  static std::string cleanText(std::string_view html);
  static std::string decodeEntities(std::string_view text);
  static std::string resolveResultURL(std::string_view href);
  static std::optional<std::string> snippet(std::string_view block);
  static std::string formatResult(std::size_t index, const WebSearchResult& result);

 private:
  SearchClient searchClient_;
};

}  // namespace kivo::plugin_web_search
