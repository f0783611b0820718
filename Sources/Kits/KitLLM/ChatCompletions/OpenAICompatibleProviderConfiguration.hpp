#pragma once

#include <map>
#include <string>
#include <vector>

namespace kivo::kit_llm {

// One chat-completions endpoint.
struct OpenAICompatibleProviderConfiguration {
  std::string baseURL;                                   // the complete endpoint URL (".../chat/completions")
  std::vector<std::string> fallbackBaseURLs;             // carried for callers; no request path reads it
  std::map<std::string, std::string> additionalHeaders;  // added after the fixed headers
  bool includeUsageInStreamOptions = false;              // streamed bodies ask for usage
  bool returnsEmptyChunkWhenNoDelta = false;             // an event without delta or usage yields an empty text chunk
  bool acceptsFunctionScopedToolCallID = false;          // a tool-call delta may carry its id in "function"
  bool includesReasoningContentInMessages = false;       // assistant messages carry "reasoning_content"
  std::vector<std::string> additionalReasoningEfforts;   // accepted beyond minimal/low/medium/high

  OpenAICompatibleProviderConfiguration() = default;
  // Stores the fields unchanged, except the additional efforts: lower-cased, trimmed of blanks and
  // line breaks, empty entries dropped (order and duplicates stay).
  OpenAICompatibleProviderConfiguration(std::string baseURL, std::vector<std::string> fallbackBaseURLs,
                                        std::map<std::string, std::string> additionalHeaders,
                                        bool includeUsageInStreamOptions, bool returnsEmptyChunkWhenNoDelta,
                                        bool acceptsFunctionScopedToolCallID, bool includesReasoningContentInMessages,
                                        const std::vector<std::string>& additionalReasoningEfforts);

  friend bool operator==(const OpenAICompatibleProviderConfiguration&,
                         const OpenAICompatibleProviderConfiguration&) = default;
};

}  // namespace kivo::kit_llm
