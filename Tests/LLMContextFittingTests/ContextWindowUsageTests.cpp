/*
 * Table-driven tests for the figures behind a context window display. Thresholds are derived from
 * an input token limit, the window fields from a budget, and the request to measure is chosen
 * between a default one and the last one sent. The first two groups call pure functions on fixed
 * rows, while the request tests build their inputs through a fixture so that whole requests can be
 * compared for equality.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "LLMContextFitting/ContextWindowUsage.hpp"

namespace {

using kivo::kit_llm::LLMModelID;
using kivo::platform::foundation::UUID;
using kivo::provider_llm_context::LLMContextBudget;
using kivo::provider_llm_context::LLMContextPreparationMode;
using kivo::provider_llm_context::LLMContextPreparationRequest;
using namespace kivo::llm_context_fitting;

TEST(ContextThresholdsTest, FollowTheInputLimit) {
  // Soft is 70% and hard 85% of the limit, with a floor: 0.7 * 1024 is about 716, so soft is
  // raised to 1024 and hard stays one above it at 1025. The largest limit becomes 2^63 as a
  // double, and its scaled values still fit in 64 bits.
  const struct {
    std::int64_t limit;
    std::int64_t soft;
    std::int64_t hard;
  } cases[] = {{1024, 1024, 1025},
               {147000, 102900, 124950},
               {150000, 105000, 127500},
               {1500, 1050, 1275},
               {std::numeric_limits<std::int64_t>::max(), static_cast<std::int64_t>(0.7 * 0x1p63),
                static_cast<std::int64_t>(0.85 * 0x1p63)}};
  for (const auto& c : cases) {
    EXPECT_EQ(contextSoftThreshold(c.limit), c.soft) << c.limit;
    EXPECT_EQ(contextHardThreshold(c.limit), c.hard) << c.limit;
  }
}

TEST(ContextWindowUsageSnapshotTest, WindowFieldsKeepTheFloors) {
  // A missing window counts as 32000 and sets the last flag. A window of 2000 stays in the first
  // field but counts as 4096 in the second, and the input limit never drops below 1024 in these
  // rows.
  const struct {
    LLMContextBudget budget;
    ContextWindowUsageSnapshot expected;
  } cases[] = {
      {LLMContextBudget(200000, 3000, 0.6), {200000, 200000, 147000, std::nullopt, false}},
      {LLMContextBudget(std::nullopt, 0, 0.6), {std::nullopt, 32000, 22000, std::nullopt, true}},
      {LLMContextBudget(2000, 0, 0.6), {2000, 4096, 1024, std::nullopt, false}},
      {LLMContextBudget(8000, 500, 0.6), {8000, 8000, 1024, std::nullopt, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(ContextWindowUsageSnapshot::windowFields(c.budget), c.expected);
}

class UsageSnapshotRequestTest : public ::testing::Test {
 protected:
  // Shared by the requests of one test, so the conversation never makes two of them unequal.
  UUID conversation = UUID::random();

  LLMContextPreparationRequest request(std::optional<LLMModelID> model, std::optional<std::string> provider,
                                       std::optional<std::string> name, std::int64_t toolSchemaTokens = 0) const {
    return LLMContextPreparationRequest(conversation, std::move(model), std::move(provider), std::move(name),
                                        LLMContextBudget(200000, toolSchemaTokens, 0.6),
                                        LLMContextPreparationMode::beforeSend);
  }
};

TEST_F(UsageSnapshotRequestTest, TakesTheLastSendWhileTheModelIsTheSame) {
  const auto sonnet = LLMModelID::make("anthropic", "sonnet");
  const auto defaultRequest = request(sonnet, "anthropic", "sonnet");
  // The last requests carry 3000 tool schema tokens and the default carries 0, so the comparison
  // shows which one was returned even when both name the same model.
  const struct {
    const char* name;
    std::optional<LLMContextPreparationRequest> last;
    bool usesLast;
  } cases[] = {
      {"no send yet", std::nullopt, false},
      {"same model id", request(sonnet, std::nullopt, std::nullopt, 3000), true},
      {"the same model by its fallbacks", request(std::nullopt, "anthropic", "sonnet", 3000), true},
      {"another model", request(LLMModelID::make("anthropic", "haiku"), std::nullopt, std::nullopt, 3000), false},
      {"another provider", request(LLMModelID::make("deepseek", "sonnet"), std::nullopt, std::nullopt, 3000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = usageSnapshotRequest(defaultRequest, c.last);
    // Must stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, c.usesLast ? *c.last : defaultRequest);
  }
}

TEST_F(UsageSnapshotRequestTest, NoSnapshotWithoutAnyModel) {
  const auto nothing = request(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(usageSnapshotRequest(nothing, std::nullopt).has_value());
  // A last request without any model either is the same model: still nothing to show.
  EXPECT_FALSE(usageSnapshotRequest(nothing, request(std::nullopt, std::nullopt, std::nullopt, 3000)).has_value());
  // A provider alone names enough.
  const auto providerOnly = request(std::nullopt, "anthropic", std::nullopt);
  // An empty optional never equals a request, so this also checks that one was returned.
  EXPECT_EQ(usageSnapshotRequest(providerOnly, std::nullopt), providerOnly);
}

}  // namespace
