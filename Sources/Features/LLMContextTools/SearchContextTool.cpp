/*
 * Answers a keyword search over one conversation with a text list of matches. A call first turns
 * its loose JSON arguments into a checked request, then waits for the conversation's blocks and
 * messages to be read, and from there on works only on that in-memory copy. Matching, cutting the
 * snippet and formatting are separate steps, joined by a match position counted in grapheme
 * clusters, not bytes. The same class constants feed the schema shown to the model and the
 * clamping of its input, so the two stay in step.
 */
#include "LLMContextTools/SearchContextTool.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "KitAgentTool/ToolErrors.hpp"
#include "LLMContextTiers/SummaryBlockTiers.hpp"
#include "LLMContextTools/CaseInsensitiveSearch.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Graphemes.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::llm_context_tools {

using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;
using kit_agent_tool::ToolExecutionContext;
using kit_agent_tool::ToolExecutionError;
using llm_context_stores::CompressionBlock;
using platform::async::Task;
using platform::foundation::UUID;
using platform::json::Json;
using provider_message::Message;

namespace {

constexpr const char* searchDescription =
    "Search this conversation's compression-block summaries and original messages for a keyword.\n\nCompaction "
    "distills older messages into summary blocks, so a detail you remember may no longer be verbatim in the "
    "prompt. Use this tool to find where it lives: matches in a block summary return the block id (restore the "
    "full original text with `decompress_context`); matches in original messages return the message id."
    "\n\nRead-only. The search is case-insensitive substring matching, not semantic search.";

constexpr const char* ellipsis = "\u2026";

ContextToolDefinition searchDefinition(std::string name) {
  Json query = Json::object();
  query["type"] = "string";
  query["description"] = "Keyword or phrase to search for (case-insensitive).";
  Json scope = Json::object();
  scope["type"] = "string";
  scope["enum"] = Json::array({"all", "summaries", "messages"});
  scope["description"] = "Where to search. Defaults to 'all'.";
  Json limit = Json::object();
  limit["type"] = "integer";
  limit["minimum"] = 1;
  limit["maximum"] = SearchContextTool::maximumLimit;
  limit["description"] =
      "Maximum number of matches to return. Defaults to " + std::to_string(SearchContextTool::defaultLimit) + ".";
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"]["query"] = std::move(query);
  schema["properties"]["scope"] = std::move(scope);
  schema["properties"]["limit"] = std::move(limit);
  schema["required"] = Json::array({"query"});
  return ContextToolDefinition{
      .name = std::move(name),
      .description = searchDescription,
      .inputSchema = std::make_shared<const Json>(std::move(schema)),
      .riskLevel = kit_agent_tool::CommandRiskLevel::safe,
      .executionCapability = kit_agent_tool::ToolExecutionCapability::parallelReadOnly,
  };
}

// The pointer refers into `arguments` and is valid only as long as that dictionary. Null means the
// key is absent; a key that is present may still hold any JSON type, so callers test the type as
// well.
const Json* argumentValue(const ToolArgumentDictionary& arguments, const std::string& key) {
  const auto found = arguments.find(key);
  return found == arguments.end() ? nullptr : &found->second.value();
}

struct SearchRequest {
  std::string query;  // trimmed, not empty
  bool searchesSummaries = true;
  bool searchesMessages = true;
  std::size_t limit = SearchContextTool::defaultLimit;
};

// Only the query can make a request fail: it must be a string with something left after trimming.
// A scope that is unknown or not a string leaves both searches on.
SearchRequest searchRequest(const std::string& toolName, const ToolArgumentDictionary& arguments) {
  const Json* query = argumentValue(arguments, "query");
  if (!query || !query->is_string()) throw ToolExecutionError::executionFailed(toolName, "Missing 'query' argument");
  SearchRequest request;
  request.query = platform::unicode::trimWhitespaceAndNewlines(query->get_ref<const std::string&>());
  if (request.query.empty()) throw ToolExecutionError::executionFailed(toolName, "'query' must not be empty");
  const Json* scope = argumentValue(arguments, "scope");
  if (scope && scope->is_string()) {
    const std::string lowered = platform::unicode::lowercased(scope->get_ref<const std::string&>());
    // Each flag is cleared only by the name of the other scope, so both can never be off.
    // "Summaries" is lowered to "summaries" and turns off messages alone; "all" or a misspelt word
    // turns off neither.
    request.searchesMessages = lowered != "summaries";
    request.searchesSummaries = lowered != "messages";
  }
  // The lower bound of 1 also keeps a negative limit from becoming a huge number in the unsigned
  // cast.
  request.limit = static_cast<std::size_t>(ToolArgument::clampedInt(
      "limit", arguments, 1, SearchContextTool::maximumLimit, SearchContextTool::defaultLimit));
  return request;
}

// The position passes unchanged from the search to the snippet, so both must count characters the
// same way. No match gives no value, which keeps it distinct from an empty snippet.
std::optional<std::string> matchSnippet(std::string_view text, std::string_view query) {
  const auto position = firstCaseInsensitiveOccurrence(text, query);
  if (!position) return std::nullopt;
  return SearchContextTool::snippet(text, *position);
}

// Both loops fill one list under one limit, and summaries go first. With a limit of 20 and 25
// matching summaries, 20 blocks are listed and no message is.
std::vector<std::string> searchEntries(const SearchRequest& request, const ConversationReads& reads) {
  std::vector<std::string> entries;
  if (request.searchesSummaries) {
    for (const auto& block : llm_context_tiers::orderedActiveBlocks(reads.blocks, reads.messages)) {
      // Checked before matching, so no further text is scanned once the list is full.
      if (entries.size() >= request.limit) break;
      if (auto found = matchSnippet(block.summary, request.query)) {
        entries.push_back("- [block tier " + std::to_string(block.tier) + "] id " + block.id.uuidString() + "\n  " +
                          *found);
      }
    }
  }
  if (request.searchesMessages) {
    for (const auto& message : reads.messages) {
      if (entries.size() >= request.limit) break;
      if (auto found = matchSnippet(message.content, request.query)) {
        entries.push_back("- [message " + std::string(provider_message::toString(message.role)) + "] id " +
                          message.id.uuidString() + "\n  " + *found);
      }
    }
  }
  return entries;
}

// The count is that of the listed entries, so a count equal to the limit may leave further matches
// unmentioned. Entries already hold their own two lines; the newline goes only between them, not
// after the last.
std::string resultText(const std::string& query, const std::vector<std::string>& entries) {
  if (entries.empty()) return "No matches for \"" + query + "\" in this conversation's summaries or messages.";
  std::string text = "## Context Search: \"" + query + "\"\n\n" + std::to_string(entries.size()) +
                     " match(es). Block ids can be restored with `decompress_context`.\n\n";
  for (std::size_t index = 0; index < entries.size(); ++index) {
    if (index > 0) text += "\n";
    text += entries[index];
  }
  return text;
}

}  // namespace

SearchContextTool::SearchContextTool(std::string name, ContextToolsSourcePtr source)
    : ContextTool(searchDefinition(std::move(name)), std::move(source)) {}

// Tolerates a missing or mistyped query with a generic label instead of throwing, unlike
// execution. The query is shown as given, untrimmed.
std::string SearchContextTool::displaySummary(const ToolArgumentDictionary& arguments) const {
  const Json* query = argumentValue(arguments, "query");
  if (!query || !query->is_string() || query->get_ref<const std::string&>().empty()) return "Search context";
  return "Search context: " + query->get_ref<const std::string&>();
}

Task<ToolCallResult> SearchContextTool::executeWithContext(ToolExecutionContext context,
                                                           ToolArgumentDictionary arguments) const {
  // Arguments are checked before the read is spawned, so a bad call costs no read. The request
  // owns its copy of the query, which is used again after the wait.
  const SearchRequest request = searchRequest(name(), arguments);
  auto reading = platform::async::spawn(readConversation(source(), context.conversationID));
  const ConversationReads reads = co_await reading.value();
  std::string text = resultText(request.query, searchEntries(request, reads));
  co_return ToolCallResult{.content = std::move(text), .executedAt = platform::foundation::Date::now()};
}

std::string SearchContextTool::snippet(std::string_view text, std::size_t matchPosition) {
  // N characters are expected to give N + 1 byte offsets, the last being the end of the text. An
  // empty text therefore still needs one offset, or the subtraction below would wrap.
  const std::vector<std::size_t> boundaries = platform::unicode::graphemeBoundaries(text);
  const std::size_t count = boundaries.size() - 1;
  // The comparison comes before the subtraction because the values are unsigned. In a text of 300
  // characters, a match at 100 gives 20 to 260 and an ellipsis on both sides; a match at 30 gives
  // 0 to 240 and only the closing one.
  const std::size_t start = std::min(count, matchPosition > snippetLead ? matchPosition - snippetLead : 0);
  const std::size_t end = std::min(count, start + snippetLength);
  std::string result;
  if (start > 0) result += ellipsis;
  // Character indices become byte offsets here, so a cut never falls inside a multi-byte
  // character.
  if (start < end) result.append(text.substr(boundaries[start], boundaries[end] - boundaries[start]));
  if (end < count) result += ellipsis;
  return result;
}

}  // namespace kivo::llm_context_tools
