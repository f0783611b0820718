#pragma once

// The parsed JSON arguments of tool calls, cached by tool-call id. Every turn re-sends the whole
// conversation with all earlier tool calls, so each adapter checks their arguments through one
// long-lived parser instead of parsing them again.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KitLLM/Records/LLMMessage.hpp"
#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

class ToolCallArgumentsParser {
 public:
  // One parsed arguments text; `object` is null when the text is not a JSON object.
  struct ParsedArguments {
    std::string source;
    std::shared_ptr<const nlohmann::json> object;
  };

  static constexpr std::int64_t defaultMaxEntries = 256;
  static constexpr std::int64_t defaultMaxTotalSourceCharacters = 8 * 1024 * 1024;

  explicit ToolCallArgumentsParser(std::int64_t maxEntries = defaultMaxEntries,
                                   std::int64_t maxTotalSourceCharacters = defaultMaxTotalSourceCharacters);

  ToolCallArgumentsParser(const ToolCallArgumentsParser&) = delete;
  ToolCallArgumentsParser& operator=(const ToolCallArgumentsParser&) = delete;

  // The arguments as a JSON object, or null when they are not one (invalid JSON, the empty text, a
  // top-level array, string or number). A cached entry for the id is used when its text is exactly
  // `arguments`; otherwise the text is parsed and stored, and the cache evicts the entries with the
  // lowest use counts while it holds more than `maxEntries` entries or more than
  // `maxTotalSourceCharacters` characters of source text. Never fails.
  std::shared_ptr<const nlohmann::json> parsedArguments(std::string_view toolCallID, std::string_view arguments);

  // Checks every tool call of the messages, in order, before a body is built: throws
  // LLMToolCallValidationError::invalidArguments for the first call whose arguments are not a JSON
  // object.
  void checkToolCalls(const std::vector<LLMMessage>& messages);

  // Inspection, for diagnostics and tests.
  std::size_t entryCount() const;
  std::int64_t totalSourceCharacters() const;
  bool containsEntry(std::string_view toolCallID) const;
  std::int64_t maxEntries() const noexcept { return maxEntries_; }
  std::int64_t maxTotalSourceCharacters() const noexcept { return maxTotalSourceCharacters_; }

 private:
  void evictLocked();

  mutable std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<const ParsedArguments>> entries_;
  std::unordered_map<std::string, std::int64_t> accessOrder_;
  std::int64_t totalSourceCharacters_ = 0;
  const std::int64_t maxEntries_;
  const std::int64_t maxTotalSourceCharacters_;
};

}  // namespace kivo::kit_llm
