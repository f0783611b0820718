#pragma once

// Token usage as the providers report it, reduced to five counts. An absent count was not reported;
// 0 is a reported zero.
//
// Two readers: `counts(from:anthropic:)` over a decoded usage record of a whole answer, and the map
// readers of the adapters (`OpenAICompatibleProviderAdapter::inputOutputTokens` and the cache
// readers of both adapters) over the raw "usage" object of one stream event.

#include <cstdint>
#include <optional>

#include "Platform/Json/JsonFwd.hpp"

namespace kivo::kit_llm {

struct ResponseTokenUsage {
  struct Counts {
    std::optional<std::int64_t> input;
    std::optional<std::int64_t> output;
    std::optional<std::int64_t> cachedInput;
    std::optional<std::int64_t> cacheWrite;
    std::optional<std::int64_t> cacheTotal;

    bool operator==(const Counts&) const = default;
  };

  // The fields a decoded usage record offers, each read from the JSON key in the comment (keys
  // under "prompt_tokens_details" / "input_tokens_details" are read from that nested object).
  // Both adapters' usage records derive from it.
  struct UsageFields {
    std::optional<std::int64_t> inputTokens;                                  // "input_tokens"
    std::optional<std::int64_t> outputTokens;                                 // "output_tokens"
    std::optional<std::int64_t> promptTokens;                                 // "prompt_tokens"
    std::optional<std::int64_t> completionTokens;                             // "completion_tokens"
    std::optional<std::int64_t> promptTokenCount;                             // "prompt_token_count"
    std::optional<std::int64_t> inputTokenCount;                              // "input_token_count"
    std::optional<std::int64_t> candidatesTokenCount;                         // "candidates_token_count"
    std::optional<std::int64_t> outputTokenCount;                             // "output_token_count"
    std::optional<std::int64_t> cachedInputTokens;                            // "cached_input_tokens"
    std::optional<std::int64_t> cacheWriteTokens;                             // "cache_write_tokens"
    std::optional<std::int64_t> cacheCreationInputTokens;                     // "cache_creation_input_tokens"
    std::optional<std::int64_t> cacheReadInputTokens;                         // "cache_read_input_tokens"
    std::optional<std::int64_t> promptCacheHitTokens;                         // "prompt_cache_hit_tokens"
    std::optional<std::int64_t> cachedTokens;                                 // "cached_tokens"
    std::optional<std::int64_t> promptTokensDetailsCachedTokens;              // details → "cached_tokens"
    std::optional<std::int64_t> promptTokensDetailsCacheWriteTokens;          // details → "cache_write_tokens"
    std::optional<std::int64_t> promptTokensDetailsCacheCreationInputTokens;  // details → "cache_creation_input_tokens"
    std::optional<std::int64_t> inputTokensDetailsCachedTokens;
    std::optional<std::int64_t> inputTokensDetailsCacheWriteTokens;
    std::optional<std::int64_t> inputTokensDetailsCacheCreationInputTokens;

    bool operator==(const UsageFields&) const = default;

    // Strict reading of a decoded answer's "usage" object: a missing key or null leaves a field
    // absent; any other value that is not a whole number (a text, a fraction) fails with JsonError.
    static UsageFields decode(const nlohmann::json& usage);
  };

  // `anthropic` is true for the messages format, whose input count leaves cache reads and writes
  // out (the cache total adds them), and false for chat completions, whose prompt count already is
  // the total. An absent usage gives five absent counts.
  static Counts counts(const UsageFields* usage, bool anthropic);

  // Input present: input + cached input + cache write (absent terms count 0). Input absent: the sum
  // of whichever of the other two are present, absent when neither is. Sums saturate at the largest
  // (or smallest) 64-bit value instead of overflowing.
  static std::optional<std::int64_t> cacheTotal(std::optional<std::int64_t> input,
                                                std::optional<std::int64_t> cachedInput,
                                                std::optional<std::int64_t> cacheWrite);
};

}  // namespace kivo::kit_llm
