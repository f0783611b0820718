/*
 * Turns a tool call's argument dictionary into one WebFetchService request and hands back its
 * text. Name, description and schema are settled when the tool is constructed; execute then reads
 * the arguments, gets the fetcher from WebFetchRuntime on the main actor and builds a service for
 * that call. What lasts between calls is the shared cache, which the service borrows by pointer.
 */
#include "PluginWebFetch/WebFetchTool.hpp"

#include <memory>
#include <optional>

#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginWebFetch/WebFetchCache.hpp"
#include "PluginWebFetch/WebFetchRuntime.hpp"
#include "PluginWebFetch/WebFetchService.hpp"

namespace kivo::plugin_web_fetch {
namespace {

using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionError;

// The schema is a function-local static behind a pointer to const, so tools constructed under
// different names share one unchanging copy.
kit_agent_tool::AgentToolDefinition definition(std::string name) {
  static const auto schema = std::make_shared<const platform::json::Json>(platform::json::Json{
      {"type", "object"},
      {"properties",
       {{"url",
         {{"type", "string"}, {"description", "The URL to fetch content from (must be a valid HTTP/HTTPS URL)"}}},
        {"prompt",
         {{"type", "string"},
          {"description",
           "Optional: A prompt to process/extract specific information from the fetched content. If provided, the "
           "content will be summarized or filtered based on this prompt."}}}}},
      {"required", {"url"}}});
  return kit_agent_tool::AgentToolDefinition{
      std::move(name),
      "Fetch and extract content from a URL. Converts HTML to Markdown format automatically.\nUse this tool to "
      "retrieve web pages, documentation, or any publicly accessible HTTP content.\n\nNote: This tool does NOT work "
      "with authenticated/private URLs (requires login, cookies, etc.).\n\nSupported content types:\n- HTML pages → "
      "converted to Markdown\n- JSON → formatted as code block\n- Plain text → returned directly\n- Binary files (PDF, "
      "images) → returns file info and saves to temp directory",
      schema, kit_agent_tool::CommandRiskLevel::medium, kit_agent_tool::ToolExecutionCapability::parallelReadOnly};
}

// Gives nullopt both for an absent key and for a value that is not a JSON string: a url of 5 fails
// in execute like a missing one, while a prompt of 5 counts as no prompt. An empty string is
// returned as it is.
std::optional<std::string> stringArgument(const ToolArgumentDictionary& arguments, const std::string& key) {
  const auto found = arguments.find(key);
  if (found == arguments.end() || !found->second.value().is_string()) return std::nullopt;
  return found->second.value().get<std::string>();
}

}  // namespace

WebFetchTool::WebFetchTool(std::string name) : DefinedAgentTool(definition(std::move(name))) {}

std::string WebFetchTool::displaySummary(const ToolArgumentDictionary&) const { return "抓取网页内容"; }

platform::async::Task<std::string> WebFetchTool::execute(ToolArgumentDictionary arguments) const {
  auto url = stringArgument(arguments, "url");
  if (!url) throw ToolExecutionError::executionFailed(name(), "Missing required 'url' parameter");
  auto prompt = stringArgument(arguments, "prompt");
  auto read = [] { return WebFetchRuntime::fetcher(); };
  // Execution waits here for the main actor to read the runtime's fetcher; an empty one ends the
  // call before a service is built.
  auto fetcher = co_await platform::async::runOnMainActor(read);
  if (!fetcher) throw ToolExecutionError::executionFailed(name(), "Network service is unavailable.");
  const WebFetchService service{std::move(fetcher), &WebFetchCache::shared(), platform::paths::temporaryDirectory()};
  // The service lives in this coroutine's frame, so it outlasts the fetch that runs on it.
  auto text = co_await service.fetch(std::move(*url), std::move(prompt));
  co_return text;
}

}  // namespace kivo::plugin_web_fetch
