/*
 * Answers whether a tool call's arguments text is a JSON object, keeping each answer under the
 * call's id so that a repeated text is parsed once. A lookup, the store after a miss and the
 * eviction that follows run under one lock, so the entries, their use counts and the running
 * character total change together. Checking a message list goes through the same lookup and turns
 * a null answer into an exception.
 */
#include "KitLLM/Wire/ToolCallArgumentsParser.hpp"

#include <limits>

#include "Platform/Json/Json.hpp"
#include "Platform/Unicode/Graphemes.hpp"

namespace kivo::kit_llm {

namespace {

// Counts grapheme clusters, not bytes, so an accented letter built from two code points counts as
// one.
std::int64_t characterCount(std::string_view text) {
  return static_cast<std::int64_t>(platform::unicode::graphemeCount(text));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
  return sum;
}

}  // namespace

ToolCallArgumentsParser::ToolCallArgumentsParser(std::int64_t maxEntries, std::int64_t maxTotalSourceCharacters)
    : maxEntries_(maxEntries), maxTotalSourceCharacters_(maxTotalSourceCharacters) {}

// A text that is not an object is cached too, with a null object, so sending it again costs no
// second parse.
std::shared_ptr<const nlohmann::json> ToolCallArgumentsParser::parsedArguments(std::string_view toolCallID,
                                                                               std::string_view arguments) {
  std::lock_guard guard(lock_);
  const std::string id(toolCallID);

  // An id alone is no hit: the same id with a different text falls through and replaces the entry.
  if (const auto found = entries_.find(id); found != entries_.end() && found->second->source == arguments) {
    ++accessOrder_[id];
    return found->second->object;
  }

  auto entry = std::make_shared<ParsedArguments>();
  entry->source = std::string(arguments);
  if (auto parsed = platform::json::tryParse(arguments); parsed && parsed->is_object()) {
    entry->object = std::make_shared<const nlohmann::json>(std::move(*parsed));
  }

  // The replaced text leaves the total before the new one joins it: at 1000 characters, swapping a
  // 200-character text for one of 50 gives 850.
  if (const auto previous = entries_.find(id); previous != entries_.end()) {
    totalSourceCharacters_ -= characterCount(previous->second->source);
  }
  totalSourceCharacters_ = saturatingAdd(totalSourceCharacters_, characterCount(entry->source));
  // Taken before the entry is moved into the map, and held here because the eviction below may
  // remove this very entry.
  auto result = entry->object;
  entries_[id] = std::move(entry);
  ++accessOrder_[id];

  evictLocked();
  return result;
}

// The caller must already hold the lock, which is not recursive. Each round scans all use counts
// and drops the lowest; on a tie the first one iterated goes. With room for two entries and counts
// 3, 1 and 1, the 3 stays.
void ToolCallArgumentsParser::evictLocked() {
  while (static_cast<std::int64_t>(entries_.size()) > maxEntries_ ||
         totalSourceCharacters_ > maxTotalSourceCharacters_) {
    if (accessOrder_.empty()) break;
    auto victim = accessOrder_.begin();
    for (auto candidate = accessOrder_.begin(); candidate != accessOrder_.end(); ++candidate) {
      if (candidate->second < victim->second) victim = candidate;
    }
    if (const auto entry = entries_.find(victim->first); entry != entries_.end()) {
      totalSourceCharacters_ -= characterCount(entry->second->source);
      entries_.erase(entry);
    }
    accessOrder_.erase(victim);
  }
  if (totalSourceCharacters_ < 0) totalSourceCharacters_ = 0;
}

void ToolCallArgumentsParser::checkToolCalls(const std::vector<LLMMessage>& messages) {
  for (const LLMMessage& message : messages) {
    if (!message.toolCalls) continue;
    for (const LLMToolCall& call : *message.toolCalls) {
      // The lock is taken anew for each call, so other threads can use the cache between two calls
      // of one list.
      if (!parsedArguments(call.id, call.arguments))
        throw LLMToolCallValidationError::invalidArguments(call.id, call.name);
    }
  }
}

std::size_t ToolCallArgumentsParser::entryCount() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

std::int64_t ToolCallArgumentsParser::totalSourceCharacters() const {
  std::lock_guard guard(lock_);
  return totalSourceCharacters_;
}

bool ToolCallArgumentsParser::containsEntry(std::string_view toolCallID) const {
  std::lock_guard guard(lock_);
  return entries_.contains(std::string(toolCallID));
}

}  // namespace kivo::kit_llm
