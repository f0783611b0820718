/*
 * The constructor takes most values over as given and normalises just the extra reasoning efforts,
 * so two configurations that differ only in the letter case or outer blanks of an effort compare
 * equal.
 */
#include "KitLLM/ChatCompletions/OpenAICompatibleProviderConfiguration.hpp"

#include "Platform/Unicode/CaseMapping.hpp"
#include "Platform/Unicode/Whitespace.hpp"

namespace kivo::kit_llm {

OpenAICompatibleProviderConfiguration::OpenAICompatibleProviderConfiguration(
    std::string baseURL, std::vector<std::string> fallbackBaseURLs,
    std::map<std::string, std::string> additionalHeaders, bool includeUsageInStreamOptions,
    bool returnsEmptyChunkWhenNoDelta, bool acceptsFunctionScopedToolCallID, bool includesReasoningContentInMessages,
    const std::vector<std::string>& additionalReasoningEfforts)
    : baseURL(std::move(baseURL)),
      fallbackBaseURLs(std::move(fallbackBaseURLs)),
      additionalHeaders(std::move(additionalHeaders)),
      includeUsageInStreamOptions(includeUsageInStreamOptions),
      returnsEmptyChunkWhenNoDelta(returnsEmptyChunkWhenNoDelta),
      acceptsFunctionScopedToolCallID(acceptsFunctionScopedToolCallID),
      includesReasoningContentInMessages(includesReasoningContentInMessages) {
  for (const std::string& effort : additionalReasoningEfforts) {
    // For example " High\n" is kept as "high", while " \n" becomes empty and is dropped.
    std::string normalised = platform::unicode::trimWhitespaceAndNewlines(platform::unicode::lowercased(effort));
    // `this->` is needed here: the plain name means the constructor's parameter, which is const
    // and hides the field.
    if (!normalised.empty()) this->additionalReasoningEfforts.push_back(std::move(normalised));
  }
}

}  // namespace kivo::kit_llm
