/*
 * Reads the token counts of a usage object under the many key names in use, then reduces them to
 * one set of counts. `decode` only collects what is there, each key in its own optional field;
 * `counts` then picks among those fields, with a different order of preference for the Anthropic
 * format. The formats also differ in whether the input count already contains the cached tokens,
 * which decides how the cache total is made. Missing numbers stay missing and don't turn into
 * zero.
 */
#include "KitLLM/Wire/ResponseTokenUsage.hpp"

#include <limits>

#include "KitLLM/Wire/WireJson.hpp"

namespace kivo::kit_llm {

namespace {

using Count = std::optional<std::int64_t>;

using wire::firstPresent;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // Two numbers overflow only when they have the same sign, so the sign of `b` alone tells which
  // limit was passed.
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace

ResponseTokenUsage::Counts ResponseTokenUsage::counts(const UsageFields* usage, bool anthropic) {
  if (usage == nullptr) return {};
  const UsageFields& u = *usage;
  Counts counts;
  if (anthropic) {
    // The order in these lists matters when a usage object carries several of the names; the other
    // branch puts the prompt and completion names first.
    counts.input = firstPresent({u.inputTokens, u.promptTokens, u.inputTokenCount});
    counts.output = firstPresent({u.outputTokens, u.completionTokens, u.outputTokenCount});
    counts.cachedInput = firstPresent(
        {u.cacheReadInputTokens, u.cachedTokens, u.promptTokensDetailsCachedTokens, u.inputTokensDetailsCachedTokens});
    counts.cacheWrite =
        firstPresent({u.cacheCreationInputTokens, u.cacheWriteTokens, u.promptTokensDetailsCacheCreationInputTokens,
                      u.inputTokensDetailsCacheWriteTokens});
    // `input_tokens` is taken to leave out cached tokens, so they are added: 100 with 20 read and
    // 5 written gives 125. When the input came from one of the other names it stands as the total,
    // and adding would count the cached tokens twice.
    counts.cacheTotal = u.inputTokens ? cacheTotal(counts.input, counts.cachedInput, counts.cacheWrite) : counts.input;
  } else {
    counts.input = firstPresent({u.promptTokens, u.inputTokens, u.promptTokenCount, u.inputTokenCount});
    counts.output = firstPresent({u.completionTokens, u.outputTokens, u.candidatesTokenCount, u.outputTokenCount});
    counts.cachedInput =
        firstPresent({u.cachedTokens, u.promptTokensDetailsCachedTokens, u.inputTokensDetailsCachedTokens,
                      u.cacheReadInputTokens, u.promptCacheHitTokens});
    counts.cacheWrite = firstPresent({u.cacheWriteTokens, u.cacheCreationInputTokens,
                                      u.promptTokensDetailsCacheWriteTokens, u.inputTokensDetailsCacheWriteTokens});
    // Here the input count is taken to include the cached tokens already, whichever name it came
    // from.
    counts.cacheTotal = counts.input;
  }
  return counts;
}

std::optional<std::int64_t> ResponseTokenUsage::cacheTotal(std::optional<std::int64_t> input,
                                                           std::optional<std::int64_t> cachedInput,
                                                           std::optional<std::int64_t> cacheWrite) {
  // A missing cache count adds nothing, and each addition stops at the limits of the type instead
  // of wrapping.
  if (input) return saturatingAdd(saturatingAdd(*input, cachedInput.value_or(0)), cacheWrite.value_or(0));
  // With no number at all the total is unknown, not 0; a cached count of 20 alone gives 20.
  if (!cachedInput && !cacheWrite) return std::nullopt;
  return saturatingAdd(cachedInput.value_or(0), cacheWrite.value_or(0));
}

ResponseTokenUsage::UsageFields ResponseTokenUsage::UsageFields::decode(const nlohmann::json& usage) {
  namespace pj = platform::json;
  using Int = std::int64_t;
  UsageFields f;
  f.inputTokens = pj::getOptional<Int>(usage, "input_tokens");
  f.outputTokens = pj::getOptional<Int>(usage, "output_tokens");
  f.promptTokens = pj::getOptional<Int>(usage, "prompt_tokens");
  f.completionTokens = pj::getOptional<Int>(usage, "completion_tokens");
  f.promptTokenCount = pj::getOptional<Int>(usage, "prompt_token_count");
  f.inputTokenCount = pj::getOptional<Int>(usage, "input_token_count");
  f.candidatesTokenCount = pj::getOptional<Int>(usage, "candidates_token_count");
  f.outputTokenCount = pj::getOptional<Int>(usage, "output_token_count");
  f.cachedInputTokens = pj::getOptional<Int>(usage, "cached_input_tokens");
  f.cacheWriteTokens = pj::getOptional<Int>(usage, "cache_write_tokens");
  f.cacheCreationInputTokens = pj::getOptional<Int>(usage, "cache_creation_input_tokens");
  f.cacheReadInputTokens = pj::getOptional<Int>(usage, "cache_read_input_tokens");
  f.promptCacheHitTokens = pj::getOptional<Int>(usage, "prompt_cache_hit_tokens");
  f.cachedTokens = pj::getOptional<Int>(usage, "cached_tokens");

  // Reads one nested details object into the three fields passed. The fields are passed by
  // position and share a type, so a swapped pair at a call would compile unnoticed.
  const auto details = [&](std::string_view key, std::optional<Int>& cached, std::optional<Int>& cacheWrite,
                           std::optional<Int>& cacheCreation) {
    const auto* member = pj::detail::findMember(usage, key);
    // An absent or null details object is no error and leaves its fields empty.
    if (member == nullptr || member->is_null()) return;
    try {
      cached = pj::getOptional<Int>(*member, "cached_tokens");
      cacheWrite = pj::getOptional<Int>(*member, "cache_write_tokens");
      cacheCreation = pj::getOptional<Int>(*member, "cache_creation_input_tokens");
    } catch (const pj::JsonError& error) {
      // The inner read knows only its own key; the outer key is added here so that the error tells
      // which details object failed.
      throw error.nestedIn(std::string(key));
    }
  };
  details("prompt_tokens_details", f.promptTokensDetailsCachedTokens, f.promptTokensDetailsCacheWriteTokens,
          f.promptTokensDetailsCacheCreationInputTokens);
  details("input_tokens_details", f.inputTokensDetailsCachedTokens, f.inputTokensDetailsCacheWriteTokens,
          f.inputTokensDetailsCacheCreationInputTokens);
  return f;
}

}  // namespace kivo::kit_llm
