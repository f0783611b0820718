/*
 * Runs one web search: the query goes out as a GET parameter on the results page, and the returned
 * HTML is taken apart with ICU regular expressions and written as Markdown. execute checks the
 * query and uses either the client given at construction or performSearch, which hands the body to
 * parseResults. The parser works on views into that body and copies the parts of a hit into its
 * results. Backend failures travel as WebSearchError until execute turns them into the tool's own
 * error.
 */
#include "PluginWebSearch/WebSearchTool.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <boost/url.hpp>
#include <memory>

#include "KitAgentTool/ToolErrors.hpp"
#include "KivoLocalizationKit/KivoLocalization.hpp"
#include "Platform/Async/MainActorRun.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/UTF8.hpp"
#include "Platform/Unicode/Whitespace.hpp"
#include "PluginWebSearch/WebSearchPlugin.hpp"
#include "ProviderNetwork/NetworkProviding.hpp"

namespace kivo::plugin_web_search {
namespace {

using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolExecutionError;

// Returns null when ICU rejects the pattern, which callers can tell apart from a pattern that
// finds nothing.
std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parseError, status));
  if (U_FAILURE(status)) return nullptr;
  return compiled;
}

// One match over UTF-8 text, with byte offsets of the whole match and of each group.
struct Match {
  std::vector<std::pair<int64_t, int64_t>> ranges;  // whole match first; {-1, -1} for a group that took no part
};

// Reads the text through a UText so that offsets are byte positions in the UTF-8 input, ready for
// slice; a UnicodeString would give UTF-16 positions. A setup failure yields an empty list, and an
// error during the search ends it with the matches found so far.
std::vector<Match> matchesIn(const icu::RegexPattern& pattern, std::string_view text, bool firstOnly = false) {
  std::vector<Match> matches;
  UErrorCode status = U_ZERO_ERROR;
  UText* input = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
  if (U_FAILURE(status) || !matcher) {
    utext_close(input);
    return matches;
  }
  matcher->reset(input);
  // Zero lifts ICU's limit on the backtracking stack. With the default limit, the lazy group in
  // the anchor pattern could end the search with a stack overflow status on a very long link.
  matcher->setStackLimit(0, status);
  while (matcher->find(status) && U_SUCCESS(status)) {
    Match match;
    for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
      match.ranges.emplace_back(matcher->start64(group, status), matcher->end64(group, status));
    }
    matches.push_back(std::move(match));
    if (firstOnly) break;
  }
  // The matcher reads through the UText, so it has to go before the UText is closed.
  matcher.reset();
  utext_close(input);
  return matches;
}

// Works on a UTF-16 copy, since no offsets are needed here. On an ICU error the text comes back
// unchanged. ICU gives $ and backslash in the replacement a special meaning; the callers here pass
// an empty string or one space.
std::string replaceAll(const icu::RegexPattern& pattern, std::string_view text, const char* replacement) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
  if (U_FAILURE(status) || !matcher) return std::string(text);
  const icu::UnicodeString result = matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  result.toUTF8String(out);
  return out;
}

// Resumes after each target in the original text, so inserted text is not searched again for the
// same target. The target must not be empty: from would stop advancing and the loop would not end.
void replaceLiteral(std::string& text, std::string_view target, std::string_view replacement) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(target); at != std::string::npos; at = text.find(target, from)) {
    out.append(text, from, at - from);
    out += replacement;
    from = at + target.size();
  }
  out.append(text, from);
  text = std::move(out);
}

// The view borrows from text: {3, 7} gives the 4 bytes from offset 3. Callers sort out {-1, -1}
// first, because the cast would turn it into a huge offset and substr would throw.
std::string_view slice(std::string_view text, std::pair<int64_t, int64_t> range) {
  return text.substr(static_cast<std::size_t>(range.first), static_cast<std::size_t>(range.second - range.first));
}

// The bundle path is worked out once, but the locale is read on each call, so a tool's description
// is in the language current when it was constructed.
std::string localizedDescription() {
  static const std::filesystem::path bundle =
      localization_kit::KivoLocalization::bundleBesideExecutable("PluginWebSearch_PluginWebSearch.bundle");
  return localization_kit::KivoLocalization::localizedString(
      "Search the web for real-time information. Use this tool to find current information, news, or specific data "
      "from the internet. Note: This tool is often required to be used alongside web_fetch or web_extractor by "
      "certain AI models (e.g., Qwen).",
      localization_kit::Locale::current(), bundle, "Localizable");
}

kit_agent_tool::AgentToolDefinition definition(std::string name) {
  static const auto schema = std::make_shared<const platform::json::Json>(platform::json::Json{
      {"type", "object"},
      {"properties",
       {{"query", {{"type", "string"}, {"description", "The search query to find information on the web"}}}}},
      {"required", {"query"}}});
  return kit_agent_tool::AgentToolDefinition{std::move(name), localizedDescription(), schema,
                                             kit_agent_tool::CommandRiskLevel::low,
                                             kit_agent_tool::ToolExecutionCapability::parallelReadOnly};
}

std::string formatAnswer(const std::string& query, const std::vector<WebSearchResult>& results) {
  std::string answer = "## Web Search Results\n\n**Query**: " + query;
  if (results.empty()) return answer + "\n**Status**: No results found.";
  answer += "\n\n";
  // The cap applies here and not in the parser: 8 parsed hits give entries 1 to 5.
  for (std::size_t i = 0; i < results.size() && i < 5; ++i) {
    if (i > 0) answer += "\n\n";
    answer += WebSearchTool::formatResult(i, results[i]);
  }
  return answer;
}

}  // namespace

WebSearchError::WebSearchError(Kind kind, int status, std::string message)
    : std::runtime_error(std::move(message)), kind_(kind), status_(status) {}

WebSearchError WebSearchError::badStatus(int status) {
  return WebSearchError(Kind::badStatus, status,
                        "Search backend returned HTTP " + std::to_string(status) +
                            " instead of 200; the search did not run. This is a backend failure, not evidence that "
                            "the web has no such information.");
}

// Status is 0 because this error concerns the body; performSearch raises it after the HTTP code
// has passed as 200.
WebSearchError WebSearchError::invalidResponse() {
  return WebSearchError(Kind::invalidResponse, 0,
                        "Search backend returned an unreadable response; the search did not run.");
}

WebSearchTool::WebSearchTool(SearchClient searchClient, std::string name)
    : DefinedAgentTool(definition(std::move(name))), searchClient_(std::move(searchClient)) {}

std::string WebSearchTool::displaySummary(const ToolArgumentDictionary&) const { return "搜索网页"; }

platform::async::Task<std::string> WebSearchTool::execute(ToolArgumentDictionary arguments) const {
  std::string query;
  // A missing, non-string or whitespace-only query leaves the string empty, so all three end in
  // the same error below.
  if (const auto found = arguments.find("query"); found != arguments.end() && found->second.value().is_string()) {
    query = platform::unicode::trimWhitespaceAndNewlines(found->second.value().get<std::string>());
  }
  if (query.empty()) throw ToolExecutionError::executionFailed(name(), "Missing required 'query' parameter");
  // An injected client replaces the network path: the runtime is not consulted, and the client's
  // exceptions leave execute unchanged, being outside the try block below.
  if (searchClient_) {
    auto search = searchClient_(query);
    auto results = co_await std::move(search);
    co_return formatAnswer(query, results);
  }
  auto read = [] { return WebSearchRuntime::network(); };
  // WebSearchRuntime::network asserts the main actor, so the read is sent there. The copy shares
  // ownership of the service and keeps it alive if the runtime is reset during the search.
  auto network = co_await platform::async::runOnMainActor(read);
  if (!network) throw ToolExecutionError::executionFailed(name(), "Network service is unavailable.");
  std::vector<WebSearchResult> results;
  try {
    auto search = performSearch(query, network->service, network->resultsPage);
    results = co_await std::move(search);
  } catch (const WebSearchError& error) {
    throw ToolExecutionError::executionFailed(name(), error.what());
  }
  co_return formatAnswer(query, results);
}

// Takes its arguments by value so that the coroutine frame owns them while get is awaited. A
// results page that does not parse as an absolute URI gives an empty list without a request being
// sent.
platform::async::Task<std::vector<WebSearchResult>> WebSearchTool::performSearch(
    std::string query, std::shared_ptr<provider_network::NetworkProviding> network, std::string resultsPage) {
  auto address = boost::urls::parse_uri(resultsPage);
  if (!address) co_return std::vector<WebSearchResult>{};
  boost::urls::url url(*address);
  // Removes a query the page address may carry, then lets Boost.URL percent-encode the new value,
  // so an & typed in a search cannot start a second parameter.
  url.remove_query();
  url.params().append({"q", query});
  provider_network::HTTPHeaderMap headers{{"User-Agent", "Kivo/1.0"}};
  const provider_network::HTTPResponse answer =
      co_await network->get(std::string(url.buffer()), std::move(headers), 12);
  if (answer.statusCode != 200) throw WebSearchError::badStatus(static_cast<int>(answer.statusCode));
  // Stops a body in another encoding from being parsed and possibly passing for a search without
  // hits.
  if (!platform::unicode::isValidUTF8(answer.body)) throw WebSearchError::invalidResponse();
  co_return parseResults(answer.body);
}

// Works in two passes: the first collects the result links with their offsets, the second cuts the
// page into one block per link and reads title, address and snippet. The anchors hold views into
// html, while the returned results own their strings. Page order is kept and duplicates are not
// removed.
std::vector<WebSearchResult> WebSearchTool::parseResults(std::string_view html) {
  // DOTALL lets a title span several lines, and the lazy group stops at the first closing tag, so
  // neighbouring links stay separate matches.
  static const auto anchor = compile("<a\\b([^>]*)>(.*?)</a>", UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL);
  if (!anchor) return {};
  struct Anchor {
    int64_t start;
    std::string_view attributes;
    std::string_view inner;
  };
  std::vector<Anchor> anchors;
  for (const auto& match : matchesIn(*anchor, html)) {
    if (match.ranges.size() < 3 || match.ranges[1].first < 0 || match.ranges[2].first < 0) continue;
    const auto attributes = slice(html, match.ranges[1]);
    const auto classes = attributeValue("class", attributes);
    if (!classes) continue;
    bool isResult = false;
    std::size_t from = 0;
    // Compares whole class names, not substrings. For "result__a js" the tokens are bytes 0 to 9
    // and 10 to 12; from then becomes 13, past the size of 12, and the loop ends. An empty
    // attribute gives one empty token and no match.
    while (from <= classes->size()) {
      const std::size_t space = std::min(classes->find(' ', from), classes->size());
      if (classes->compare(from, space - from, "result__a") == 0) isResult = true;
      from = space + 1;
    }
    if (isResult) anchors.push_back(Anchor{match.ranges[0].first, attributes, slice(html, match.ranges[2])});
  }
  std::vector<WebSearchResult> results;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    // A block runs up to the next result link, or to the end of the page for the last one, so a
    // hit without a snippet does not pick up the following hit's.
    const auto end = i + 1 < anchors.size() ? anchors[i + 1].start : static_cast<int64_t>(html.size());
    const auto block =
        html.substr(static_cast<std::size_t>(anchors[i].start), static_cast<std::size_t>(end - anchors[i].start));
    const auto href = attributeValue("href", anchors[i].attributes);
    // A link dropped here or below has still bounded the block before it, as the boundaries come
    // from the full anchor list.
    if (!href) continue;
    WebSearchResult result{cleanText(anchors[i].inner), resolveResultURL(*href), std::nullopt};
    if (result.title.empty() || result.url.empty()) continue;
    result.snippet = snippet(block);
    results.push_back(std::move(result));
  }
  return results;
}

// Returns the first double-quoted value, still entity-encoded. An attribute present but empty
// gives an empty string, while nullopt means no match. The pattern depends on name and is compiled
// on each call.
std::optional<std::string> WebSearchTool::attributeValue(std::string_view name, std::string_view attributes) {
  std::string pattern = "\\b";
  for (const char c : name) {
    // Escapes punctuation so that it matches literally. Letters and digits stay bare, because a
    // backslash before them could form a regex escape such as \b.
    if (!std::isalnum(static_cast<unsigned char>(c))) pattern += '\\';
    pattern += c;
  }
  pattern += "\\s*=\\s*\"([^\"]*)\"";
  const auto compiled = compile(pattern, UREGEX_CASE_INSENSITIVE);
  if (!compiled) return std::nullopt;
  const auto matches = matchesIn(*compiled, attributes, true);
  if (matches.empty() || matches.front().ranges.size() < 2 || matches.front().ranges[1].first < 0) return std::nullopt;
  return std::string(slice(attributes, matches.front().ranges[1]));
}

// The order matters. Tags go first, so an encoded &lt;T&gt; survives as the visible text <T>;
// entities come before blanks, so the space from &nbsp; is collapsed with its neighbours. For
// example, <b>A</b>&nbsp; &lt;T&gt; becomes A <T>.
std::string WebSearchTool::cleanText(std::string_view html) {
  static const auto tag = compile("<[^>]+>", 0);
  static const auto blanks = compile("\\s+", 0);
  std::string text = replaceAll(*tag, html, "");
  text = decodeEntities(text);
  text = replaceAll(*blanks, text, " ");
  return platform::unicode::trimWhitespaceAndNewlines(text);
}

// Covers a fixed, case-sensitive list; other references, such as &eacute; or &#x2f;, stay in the
// text as written.
std::string WebSearchTool::decodeEntities(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> entities[] = {
      {"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"},  {"&apos;", "'"}, {"&lt;", "<"},
      {"&gt;", ">"},  {"&#x27;", "'"},  {"&#x2F;", "/"}, {"&#x60;", "`"}, {"&nbsp;", " "}};
  std::string decoded(text);
  for (const auto& [entity, replacement] : entities) replaceLiteral(decoded, entity, replacement);
  return decoded;
}

// Swaps the engine's redirect link for the target in its uddg parameter, and returns other links
// merely entity-decoded. Decoding comes before parsing, or &amp;x=1 would yield a key named amp;x.
// With ?uddg=a%2Fb&amp;x=1 the parameter walk undoes the percent escapes and the result is a/b.
std::string WebSearchTool::resolveResultURL(std::string_view href) {
  const std::string decoded = decodeEntities(href);
  auto parsed = boost::urls::parse_uri_reference(decoded);
  // An empty query holds no target; Boost.URL 1.81 also reads past the end of one that a
  // fragment follows ("?#") when its parameters are walked.
  if (!parsed || !parsed->has_query() || parsed->encoded_query().empty()) return decoded;
  for (const auto& param : parsed->params()) {
    if (param.key != "uddg") continue;
    // A target whose escapes do not decode to UTF-8 text is no link to show: the engine's own
    // redirect link still leads there.
    if (param.has_value && !param.value.empty() && platform::unicode::isValidUTF8(param.value)) return param.value;
    // The first uddg decides; a later one is not tried.
    return decoded;
  }
  return decoded;
}

// Expects the marker spelled exactly so, with this as its sole class, on an element closed by
// </a>. If a piece is missing or the cleaned text is empty, the hit simply has no snippet.
std::optional<std::string> WebSearchTool::snippet(std::string_view block) {
  constexpr std::string_view marker = "class=\"result__snippet\"";
  const auto at = block.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  // Searching on from the marker passes over attributes that follow the class, up to the end of
  // the opening tag.
  const auto open = block.find('>', at + marker.size());
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = block.find("</a>", open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string text = cleanText(block.substr(open + 1, close - open - 1));
  if (text.empty()) return std::nullopt;
  return text;
}

// The index counts from zero: index 0 with title T, address U and snippet S gives "1. [T](U)" and,
// below it, S indented by three spaces, which keeps it inside the Markdown list item.
std::string WebSearchTool::formatResult(std::size_t index, const WebSearchResult& result) {
  std::string entry = std::to_string(index + 1) + ". [" + result.title + "](" + result.url + ")";
  if (result.snippet && !result.snippet->empty()) entry += "\n   " + *result.snippet;
  return entry;
}

}  // namespace kivo::plugin_web_search
