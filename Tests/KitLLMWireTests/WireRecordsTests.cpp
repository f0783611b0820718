#include <gtest/gtest.h>

#include "KitLLM/Records/LLMConfig.hpp"
#include "KitLLM/Records/LLMServiceError.hpp"
#include "KitLLM/Wire/StreamChunk.hpp"
#include "WireTestSupport.hpp"

namespace kivo::kit_llm {
namespace {

using nlohmann::json;

LLMConfig config(std::string model, std::string providerId) {
  LLMConfig c;
  c.model = std::move(model);
  c.providerId = std::move(providerId);
  return c;
}

std::optional<LLMServiceError> validationError(const LLMConfig& c) {
  try {
    c.validate();
    return std::nullopt;
  } catch (const LLMServiceError& error) {
    return error;
  }
}

TEST(LLMConfigTest, ValidateReportsTheFirstFailedCheck) {
  EXPECT_EQ(validationError(config("   ", "")), LLMServiceError::modelEmpty());
  EXPECT_EQ(validationError(config("m", " \n")), LLMServiceError::providerIdEmpty());

  LLMConfig bounds = config("m", "p");
  bounds.temperature = 2.0;
  bounds.maxTokens = 1;
  EXPECT_EQ(validationError(bounds), std::nullopt);
  EXPECT_EQ(validationError(config("m", "p")), std::nullopt);  // absent values are not checked

  bounds.temperature = 2.0000001;
  const auto hot = validationError(bounds);
  ASSERT_TRUE(hot);
  EXPECT_EQ(hot->kind(), LLMServiceError::Kind::temperatureOutOfRange);
  EXPECT_STREQ(hot->what(), "Temperature should be between 0 and 2, current: 2.0000001");

  bounds.temperature = 1;
  bounds.maxTokens = 0;
  const auto tokens = validationError(bounds);
  ASSERT_TRUE(tokens);
  EXPECT_STREQ(tokens->what(), "Max tokens should be greater than 0, current: 0");
}

TEST(LLMConfigTest, JsonWritesOnlyPresentOptionalsAndReadsNullsAsAbsent) {
  const json written = LLMConfig::defaultConfig();
  EXPECT_EQ(written,
            json::parse(R"({"model":"claude-sonnet-4-20250514","providerId":"anthropic","reasoningOff":false})"));

  LLMConfig full = config("m", "p");
  full.temperature = 0.5;
  full.maxTokens = 100;
  full.reasoningEffort = "high";
  full.reasoningOff = true;
  full.reasoningCapability =
      LLMReasoningCapability({"low", "high"}, LLMReasoningCapability::OffStrategy::omitParameters());
  EXPECT_EQ(json(full).get<LLMConfig>(), full);

  const auto read =
      json::parse(R"({"model":"m","providerId":"p","reasoningOff":true,"temperature":null})").get<LLMConfig>();
  EXPECT_FALSE(read.temperature);
  EXPECT_THROW((void)json::parse(R"({"model":"m","providerId":"p"})").get<LLMConfig>(), platform::json::JsonError);
}

TEST(LLMServiceErrorTest, DescriptionsAndRetryability) {
  struct Case {
    LLMServiceError error;
    const char* description;
  };
  const Case cases[] = {
      {LLMServiceError::temperatureOutOfRange(2.5), "Temperature should be between 0 and 2, current: 2.5"},
      {LLMServiceError::temperatureOutOfRange(3), "Temperature should be between 0 and 2, current: 3.0"},
      {LLMServiceError::temperatureOutOfRange(-0.1), "Temperature should be between 0 and 2, current: -0.1"},
      {LLMServiceError::providerNotFound("x"), "Provider not found: x"},
      {LLMServiceError::invalidBaseURL("::"), "Invalid Base URL: ::"},
      {LLMServiceError::apiKeyEmpty(), "API Key cannot be empty"},
      {LLMServiceError::cancelled(), "Cancelled"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.error.what(), c.description);
    EXPECT_TRUE(c.error.isNonRetryable());
  }
  const auto failed = LLMServiceError::requestFailed("gateway down", 502);
  EXPECT_STREQ(failed.what(), "gateway down");
  EXPECT_FALSE(failed.isNonRetryable());
  EXPECT_NE(failed, LLMServiceError::requestFailed("gateway down", 503));
}

TEST(StreamEventTypeTest, RawValuesAreExactAndCaseSensitive) {
  EXPECT_EQ(streamEventTypeFromRawValue("ping"), StreamEventType::ping);
  EXPECT_EQ(streamEventTypeFromRawValue("message_start"), StreamEventType::messageStart);
  EXPECT_EQ(streamEventTypeFromRawValue("Message_start"), std::nullopt);
  EXPECT_EQ(streamEventTypeFromRawValue("MESSAGE_START"), std::nullopt);
  for (int kind = 0; kind <= static_cast<int>(StreamEventType::unknown); ++kind) {
    const auto type = static_cast<StreamEventType>(kind);
    EXPECT_EQ(streamEventTypeFromRawValue(rawValue(type)), type);
  }
}

TEST(StreamChunkTest, CopiesChangeOneFieldOnly) {
  StreamChunk chunk;
  chunk.content = "hi";
  chunk.images = std::vector<MessageImage>{testing::image("png")};

  EXPECT_EQ(chunk.withResponseID("r1").responseID, "r1");
  StreamChunk identified = chunk.withResponseID("r1");
  EXPECT_EQ(identified.withResponseID("r2").responseID, "r1");
  EXPECT_EQ(identified.withResponseID(std::nullopt).responseID, "r1");

  StreamChunk renamed = chunk.withToolCalls(std::vector<LLMToolCall>{testing::call("c1")});
  EXPECT_EQ(renamed.images, chunk.images);
  EXPECT_EQ(renamed.content, "hi");
  EXPECT_EQ(renamed.toolCalls->size(), 1u);

  EXPECT_EQ(chunk.withRawStreamPayload("raw").withRawStreamPayload(std::nullopt), chunk);
}

}  // namespace
}  // namespace kivo::kit_llm
