#include <gtest/gtest.h>

#include <limits>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Wire/ResponseTokenUsage.hpp"
#include "WireTestSupport.hpp"

namespace kivo::kit_llm {
namespace {

using nlohmann::json;
using Counts = ResponseTokenUsage::Counts;
constexpr auto none = std::nullopt;

Counts typed(std::string_view usage, bool anthropic) {
  const auto fields = ResponseTokenUsage::UsageFields::decode(json::parse(usage));
  return ResponseTokenUsage::counts(&fields, anthropic);
}

TEST(TokenUsageTest, TypedReaderPerFormat) {
  struct Case {
    const char* usage;
    bool anthropic;
    Counts expected;
  };
  const Case cases[] = {
      {R"({"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":100,"cache_creation_input_tokens":20})",
       true,
       {10, 5, 100, 20, 130}},
      {R"({"input_tokens":10,"output_tokens":5,"cache_read_input_tokens":100,"cache_creation_input_tokens":20})",
       false,
       {10, 5, 100, 20, 10}},
      {R"({"prompt_tokens":120,"completion_tokens":7,"prompt_tokens_details":{"cached_tokens":100}})",
       false,
       {120, 7, 100, none, 120}},
      {R"({"prompt_tokens":50,"cached_tokens":30})", true, {50, none, 30, none, 50}},
      {R"({"prompt_tokens":1,"input_tokens":2})", true, {2, none, none, none, 2}},
      {R"({"prompt_tokens":1,"input_tokens":2})", false, {1, none, none, none, 1}},
      {R"({"prompt_cache_hit_tokens":40})", false, {none, none, 40, none, none}},
      {R"({"prompt_cache_hit_tokens":40})", true, {}},
      {R"({"input_tokens":0,"output_tokens":0})", true, {0, 0, none, none, 0}},
      {R"({"candidates_token_count":9,"prompt_token_count":4})", false, {4, 9, none, none, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(c.usage, c.anthropic), c.expected) << c.usage << " " << c.anthropic;
  EXPECT_EQ(ResponseTokenUsage::counts(nullptr, true), Counts{});
}

TEST(TokenUsageTest, TypedReaderRejectsOtherKindsWhereMapReadersSkipThem) {
  EXPECT_THROW(ResponseTokenUsage::UsageFields::decode(json::parse(R"({"cached_tokens":"5"})")),
               platform::json::JsonError);
  EXPECT_THROW(ResponseTokenUsage::UsageFields::decode(json::parse(R"({"input_tokens":1.5})")),
               platform::json::JsonError);

  const json usage = json::parse(R"({"cached_tokens":"5","prompt_tokens_details":{"cached_tokens":3}})");
  EXPECT_EQ(OpenAICompatibleProviderAdapter::cacheReadInputTokens(&usage), 3);
}

TEST(TokenUsageTest, MapReadersTakeTheFirstWholeNumber) {
  const json chat =
      json::parse(R"({"input_tokens":8.0,"output_token_count":3,"input_tokens_details":{"cache_write_tokens":2}})");
  EXPECT_EQ(OpenAICompatibleProviderAdapter::inputOutputTokens(&chat),
            std::make_pair(std::optional<std::int64_t>(8), std::optional<std::int64_t>(3)));
  EXPECT_EQ(OpenAICompatibleProviderAdapter::cacheWriteInputTokens(&chat), 2);
  EXPECT_EQ(OpenAICompatibleProviderAdapter::inputOutputTokens(nullptr),
            std::make_pair(std::optional<std::int64_t>(), std::optional<std::int64_t>()));

  const json messages = json::parse(
      R"({"cache_write_input_tokens":6,"prompt_tokens_details":{"cached_tokens":1e30},"input_tokens_details":{"cached_tokens":4}})");
  EXPECT_EQ(AnthropicCompatibleProviderAdapter::cacheWriteInputTokens(&messages), 6);
  EXPECT_EQ(AnthropicCompatibleProviderAdapter::cacheReadInputTokens(&messages), 4);  // 1e30 does not fit
}

TEST(TokenUsageTest, CacheTotal) {
  EXPECT_EQ(ResponseTokenUsage::cacheTotal(none, none, none), none);
  EXPECT_EQ(ResponseTokenUsage::cacheTotal(none, none, 3), 3);
  EXPECT_EQ(ResponseTokenUsage::cacheTotal(none, 4, 3), 7);
  EXPECT_EQ(ResponseTokenUsage::cacheTotal(10, none, none), 10);
  EXPECT_EQ(ResponseTokenUsage::cacheTotal(10, 100, 20), 130);
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(ResponseTokenUsage::cacheTotal(max, 1, 1), max);
  EXPECT_EQ(ResponseTokenUsage::cacheTotal(none, max, max), max);
}

}  // namespace
}  // namespace kivo::kit_llm
