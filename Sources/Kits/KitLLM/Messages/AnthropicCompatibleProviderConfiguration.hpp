#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kivo::kit_llm {

// One messages-format endpoint.
struct AnthropicCompatibleProviderConfiguration {
  std::string baseURL;                        // where the base provider sends requests; the adapter does not read it
  std::vector<std::string> fallbackBaseURLs;  // carried for callers
  std::map<std::string, std::string> additionalHeaders;
  std::string apiVersion;             // the "anthropic-version" header
  std::int64_t defaultMaxTokens = 0;  // "max_tokens" unless the generation options set another value
  bool enablesPromptCaching = false;  // mark the last message as a prompt-cache breakpoint

  friend bool operator==(const AnthropicCompatibleProviderConfiguration&,
                         const AnthropicCompatibleProviderConfiguration&) = default;
};

}  // namespace kivo::kit_llm
