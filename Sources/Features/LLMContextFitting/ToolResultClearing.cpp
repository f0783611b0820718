/*
 * Decides which old tool results of a chat history can give up their content for a short
 * placeholder, and puts the placeholder in. Each route first asks whether clearing is due, then
 * maps call ids to tool names and hands the positions of the tool results to one shared selection
 * step, which spares the newest, filters by tool and weighs the total saving. One route returns
 * only positions, one edits a copy and one edits the history in place. No state is kept between
 * calls.
 */
#include "LLMContextFitting/ToolResultClearing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "ProviderLLMContext/LLMContextTokenEstimator.hpp"

namespace kivo::llm_context_fitting {

using provider_llm_context::LLMContextTokenEstimator;
using provider_message::Message;
using provider_message::MessageRole;

namespace {

// Names are compared exactly, case included, so a tool missing from this list keeps its results.
constexpr std::array<std::string_view, 12> clearableTools = {
    "read_file",  "read_image", "ls",         "glob",           "run_command",    "web_fetch",
    "web_search", "edit_file",  "write_file", "search_context", "context_status", "decompress_context"};

constexpr std::size_t recentToolResultsKept = 5;
constexpr double idleSeconds = 3600;
// Weighed against the net saving of one whole pass, not of each result; a saving of exactly 256 is
// enough.
constexpr std::int64_t minimumSavedTokens = 256;

}  // namespace

bool isClearableTool(std::string_view toolName) {
  return std::find(clearableTools.begin(), clearableTools.end(), toolName) != clearableTools.end();
}

std::int64_t toolResultClearingTrigger(std::int64_t hardThreshold) {
  // Returning early also keeps the subtraction below from overflowing on a hugely negative
  // threshold.
  if (hardThreshold <= 0) return 0;
  const auto nineTenths = static_cast<std::int64_t>(std::floor(0.9 * static_cast<double>(hardThreshold)));
  // The fixed margin of 2000 decides below a threshold of 20000 and the nine tenths above it:
  // 10000 gives min(8000, 9000) = 8000, while 100000 gives min(98000, 90000) = 90000. A threshold
  // of 1500 would give -500 and is raised to 0, which any estimate of 0 or more reaches.
  return std::max<std::int64_t>(0, std::min(hardThreshold - 2000, nineTenths));
}

// The strings are copied, so this map may outlive the messages, unlike the maps of views used for
// clearing below.
std::map<std::string, std::string> toolNamesByCallID(const std::vector<Message>& messages) {
  std::map<std::string, std::string> names;
  for (const auto& message : messages) {
    if (message.role != MessageRole::assistant || !message.toolCalls) continue;
    for (const auto& call : *message.toolCalls) names.insert_or_assign(call.id, call.name);
  }
  return names;
}

namespace {

// These two overloads let the templates below read a list of messages and a list of pointers
// alike; a pointer must not be null.
const Message& entry(const Message& message) { return message; }
const Message& entry(const Message* message) { return *message; }

// The age test is a negated "less than" because a comparison with not-a-number is false: written
// as "at least", it would take such a date for a recent one. An age of exactly 3600 seconds is
// idle, and a date in the future is not.
bool clearingDue(std::int64_t estimate, std::int64_t hardThreshold, std::optional<platform::foundation::Date> lastMessageDate,
                 platform::foundation::Date now) {
  // A date that gives no usable age (not a number) counts as none.
  const bool idle = !lastMessageDate || !(now - *lastMessageDate < idleSeconds);
  return idle || estimate >= toolResultClearingTrigger(hardThreshold);
}

// Of the results at `toolPositions` (ascending), those to clear, or none when it saves too little.
// `names`: call id → tool name, a later call with the same id winning; views into the history.
template <class List>
std::optional<std::vector<std::size_t>> clearableAmong(const List& list, std::vector<std::size_t> toolPositions,
                                                       const std::unordered_map<std::string_view, std::string_view>& names) {
  // This guard keeps the unsigned subtraction on the next line from wrapping around. The five
  // spared are the last tool results of any kind, whether clearable or not: with 7 positions, only
  // the first 2 remain candidates.
  if (toolPositions.size() <= recentToolResultsKept) return std::nullopt;
  toolPositions.resize(toolPositions.size() - recentToolResultsKept);

  const std::int64_t replacementCost = LLMContextTokenEstimator::estimateTokens(clearedToolResultText);
  std::vector<std::size_t> clearable;
  std::int64_t savedTokens = 0;
  for (const std::size_t index : toolPositions) {
    const Message& message = entry(list[index]);
    // Skipping results that already hold the placeholder means a repeated pass neither counts nor
    // rewrites them.
    if (message.content.empty() || message.content == clearedToolResultText || !message.toolCallID) continue;
    const auto name = names.find(*message.toolCallID);
    if (name == names.end() || !isClearableTool(name->second)) continue;
    // Only the content changes: the two histories' estimates differ by the contents' estimates.
    savedTokens += LLMContextTokenEstimator::estimateTokens(message.content) - replacementCost;
    clearable.push_back(index);
  }
  // A result shorter than the placeholder lowers the sum but is still listed. If the placeholder
  // cost 10 tokens, two results of 120 would save 220 and nothing would be cleared, while two of
  // 140 would save 260 and both would be.
  if (clearable.empty() || savedTokens < minimumSavedTokens) return std::nullopt;
  return clearable;
}

// The views point into the message's own strings, so the messages must stay unchanged while the
// map is in use.
void addCallNames(const Message& message, std::unordered_map<std::string_view, std::string_view>& names) {
  if (message.role != MessageRole::assistant || !message.toolCalls) return;
  for (const auto& call : *message.toolCalls) names.insert_or_assign(call.id, call.name);
}

// The positions of the results to clear, or none when no clearing is due or it saves too little.
template <class List>
std::optional<std::vector<std::size_t>> clearablePositions(const List& list, std::int64_t estimate,
                                                           std::int64_t hardThreshold,
                                                           std::optional<platform::foundation::Date> lastMessageDate,
                                                           platform::foundation::Date now) {
  // Tested first, so that a history not due for clearing is never scanned.
  if (!clearingDue(estimate, hardThreshold, lastMessageDate, now)) return std::nullopt;
  std::unordered_map<std::string_view, std::string_view> names;
  for (const auto& item : list) addCallNames(entry(item), names);
  std::vector<std::size_t> toolPositions;
  for (std::size_t index = 0; index < list.size(); ++index)
    if (entry(list[index]).role == MessageRole::tool) toolPositions.push_back(index);
  return clearableAmong(list, std::move(toolPositions), names);
}

}  // namespace

std::optional<std::vector<std::size_t>> toolResultsToClear(const std::vector<const Message*>& history,
                                                           const std::vector<std::size_t>& callPositions,
                                                           const std::vector<std::size_t>& resultPositions,
                                                           std::int64_t estimate, std::int64_t hardThreshold,
                                                           std::optional<platform::foundation::Date> lastMessageDate,
                                                           platform::foundation::Date now) {
  if (!clearingDue(estimate, hardThreshold, lastMessageDate, now)) return std::nullopt;
  // The selection repeats this test; making it here as well avoids building the name map for
  // nothing.
  if (resultPositions.size() <= recentToolResultsKept) return std::nullopt;
  std::unordered_map<std::string_view, std::string_view> names;
  // Ascending positions matter here, since the last call inserted for an id wins. Positions are
  // used unchecked and must lie within the history.
  for (const auto position : callPositions) addCallNames(*history[position], names);
  return clearableAmong(history, resultPositions, names);
}

std::optional<std::vector<Message>> clearOldToolResults(const std::vector<Message>& history, std::int64_t estimate,
                                                        std::int64_t hardThreshold,
                                                        std::optional<platform::foundation::Date> lastMessageDate,
                                                        platform::foundation::Date now) {
  const auto clearable = clearablePositions(history, estimate, hardThreshold, lastMessageDate, now);
  if (!clearable) return std::nullopt;
  // The copy is made only once there is something to clear.
  std::vector<Message> cleared = history;
  for (const std::size_t index : *clearable) cleared[index].content = std::string(clearedToolResultText);
  return cleared;
}

bool clearOldToolResultsInPlace(std::vector<Message>& history, std::int64_t estimate, std::int64_t hardThreshold,
                                std::optional<platform::foundation::Date> lastMessageDate,
                                platform::foundation::Date now) {
  const auto clearable = clearablePositions(history, estimate, hardThreshold, lastMessageDate, now);
  if (!clearable) return false;
  // The name views are already gone by now and the positions are plain indexes, so overwriting
  // contents invalidates nothing still in use.
  for (const std::size_t index : *clearable) history[index].content = std::string(clearedToolResultText);
  return true;
}

}  // namespace kivo::llm_context_fitting
