#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "KitLLM/Records/LLMModelID.hpp"
#include "KitLLM/Records/LLMModelInfo.hpp"
#include "KitLLM/Records/LLMProviderInfo.hpp"
#include "KitLLM/Records/LLMReasoningCapability.hpp"
#include "KitLLM/Records/TokenCountText.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kit_llm {
namespace {

using platform::json::Json;
using platform::json::JsonError;
using platform::json::OrderedJson;
using Strategy = LLMReasoningCapability::OffStrategy;

// One text of a window's size wherever it shows: 202 752 tokens are 202.8K on the context button
// and in the model lists alike.
TEST(TokenCountText, WholeUnitsAloneAndOthersRoundedToOneDecimal) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {-5, "-5"},         {0, "0"},           {999, "999"},         {1000, "1K"},      {1500, "1.5K"},
      {1999, "2.0K"},     {32768, "32.8K"},   {128000, "128K"},     {131072, "131.1K"}, {202752, "202.8K"},
      {999949, "999.9K"}, {999950, "1.0M"},   {1000000, "1M"},      {1048576, "1.0M"}, {1500000, "1.5M"},
      {2000000, "2M"},
  };
  for (const auto& [tokens, text] : cases) EXPECT_EQ(tokenCountText(tokens), text) << tokens;
}

TEST(LLMModelIDTest, FormatsAndParsesBackEveryPair) {
  struct Case {
    std::string provider, model, raw;
  };
  const std::vector<Case> cases = {
      {"local", "org/model:v2", "kivo-model-v1:local:org%2Fmodel%3Av2"},
      {"a:b", "c", "kivo-model-v1:a%3Ab:c"},
      {"openai", "gpt-4.1_mini~x", "kivo-model-v1:openai:gpt-4.1_mini~x"},
      {" ", "模型", "kivo-model-v1:%20:%E6%A8%A1%E5%9E%8B"},
      {"p", "100%", "kivo-model-v1:p:100%25"},
  };
  for (const auto& c : cases) {
    auto id = LLMModelID::make(c.provider, c.model);
    ASSERT_TRUE(id) << c.raw;
    EXPECT_EQ(id->rawValue(), c.raw);
    EXPECT_EQ(id->description(), c.raw);
    auto parsed = LLMModelID::fromRawValue(c.raw);
    ASSERT_TRUE(parsed) << c.raw;
    EXPECT_EQ(parsed->providerID(), c.provider);
    EXPECT_EQ(parsed->modelID(), c.model);
    EXPECT_EQ(*parsed, *id);
    EXPECT_EQ(std::hash<LLMModelID>{}(*parsed), std::hash<LLMModelID>{}(*id));
  }
  EXPECT_FALSE(LLMModelID::make("", "m"));
  EXPECT_FALSE(LLMModelID::make("p", ""));
}

TEST(LLMModelIDTest, RejectsMalformedStringForms) {
  for (const char* raw :
       {"kivo-model-v1:a:b:c", "kivo-model-v1:x:", "kivo-model-v1::y", "kivo-model-v1:xy", "x:y", "KIVO-MODEL-V1:x:y",
        "kivo-model-v1:p:m%2", "kivo-model-v1:p:m%zz", "kivo-model-v1:p:%FF", ""}) {
    EXPECT_FALSE(LLMModelID::fromRawValue(raw)) << raw;
  }
  auto lower = LLMModelID::fromRawValue("kivo-model-v1:p:m%2f");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->modelID(), "m/");
  EXPECT_EQ(lower->rawValue(), "kivo-model-v1:p:m%2F");
}

TEST(LLMModelIDTest, JSONIsTheStringForm) {
  auto id = *LLMModelID::make("local", "org/model:v2");
  EXPECT_EQ(Json(id).dump(), "\"kivo-model-v1:local:org%2Fmodel%3Av2\"");
  EXPECT_EQ(platform::json::decode<LLMModelID>(Json("kivo-model-v1:local:org%2Fmodel%3Av2")), id);
  std::unordered_set<LLMModelID> set{id, *LLMModelID::fromRawValue(id.rawValue())};
  EXPECT_EQ(set.size(), 1u);
  try {
    platform::json::decode<LLMModelID>(Json("kivo-model-v1:a:b:c"));
    ADD_FAILURE() << "no error";
  } catch (const JsonError& error) {
    EXPECT_EQ(error.kind(), JsonError::Kind::invalidValue);
    EXPECT_EQ(error.message(), "Invalid Kivo model ID");
  }
  EXPECT_THROW(platform::json::decode<LLMModelID>(Json(5)), JsonError);
}

TEST(LLMReasoningCapabilityTest, InitialiserNormalisesEffortsAndDecodingDoesNot) {
  LLMReasoningCapability capability({" High ", "", "low", "high", "\n"}, Strategy::lowestEffort("Low"));
  EXPECT_EQ(capability.supportedEfforts, (std::vector<std::string>{"high", "low", "high"}));
  EXPECT_TRUE(capability.usesLowestEffort());
  EXPECT_FALSE(capability.disablesThinkingParameter());
  EXPECT_EQ(capability.lowestEffortValue(), "Low");
  EXPECT_EQ(LLMReasoningCapability({}, Strategy::disableThinkingParameter()).lowestEffortValue(), std::nullopt);

  auto decoded = platform::json::decode<LLMReasoningCapability>(
      Json::parse(R"({"supportedEfforts":[" High "],"offStrategy":{"omitParameters":{}}})"));
  EXPECT_EQ(decoded.supportedEfforts, std::vector<std::string>{" High "});
  EXPECT_EQ(decoded.offStrategy, Strategy::omitParameters());

  EXPECT_EQ(OrderedJson(capability).dump(),
            R"({"supportedEfforts":["high","low","high"],"offStrategy":{"lowestEffort":{"_0":"Low"}}})");
  EXPECT_EQ(platform::json::decode<LLMReasoningCapability>(Json(capability)), capability);
  EXPECT_THROW(platform::json::decode<LLMReasoningCapability>(Json::parse(R"({"supportedEfforts":[]})")), JsonError);
}

TEST(LLMReasoningCapabilityTest, OffStrategyJSONHasExactlyOneCaseKey) {
  EXPECT_EQ(platform::json::decode<Strategy>(Json::parse(R"({"lowestEffort":{"_0":"low"}})")),
            Strategy::lowestEffort("low"));
  EXPECT_EQ(platform::json::decode<Strategy>(Json::parse(R"({"disableThinkingParameter":{"x":1},"other":1})")),
            Strategy::disableThinkingParameter());
  EXPECT_EQ(Json(Strategy::omitParameters()).dump(), R"({"omitParameters":{}})");
  for (const char* text : {R"({"omitParameters":{},"lowestEffort":{"_0":"low"}})", "{}", R"({"other":{}})"}) {
    try {
      platform::json::decode<Strategy>(Json::parse(text));
      ADD_FAILURE() << text;
    } catch (const JsonError& error) {
      EXPECT_EQ(error.message(), "Invalid number of keys found, expected one.") << text;
    }
  }
  for (const char* text : {R"({"lowestEffort":{}})", R"({"lowestEffort":{"_0":3}})", R"({"omitParameters":true})"}) {
    EXPECT_THROW(platform::json::decode<Strategy>(Json::parse(text)), JsonError) << text;
  }
}

TEST(ProviderRecordsTest, DefaultsAndLookups) {
  LLMModelInfo unnamed("m1", std::nullopt, 128000, std::nullopt, std::nullopt, true, false, true, false, std::nullopt);
  EXPECT_EQ(unnamed.displayName, "m1");
  LLMModelInfo named("m2", "Model Two", std::nullopt, 1, 2, false, true, false, true,
                     LLMReasoningCapability({"low"}, Strategy::omitParameters()));
  auto withEffort = named;
  withEffort.reasoning = LLMReasoningCapability({"high"}, Strategy::omitParameters());
  EXPECT_NE(named, withEffort);

  LLMProviderInfo local("p", "P", "", "m1", {unnamed, named}, true, std::nullopt, std::nullopt,
                        LLMProviderAPIFormat::openAI, "", std::nullopt);
  EXPECT_EQ(local.providerType, LLMProviderType::local);
  EXPECT_EQ(local.modelIDs(), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_TRUE(local.containsModel("m2"));
  EXPECT_FALSE(local.containsModel("M2"));

  LLMProviderInfo relay("p", "P", "", "m1", {}, true, "https://example.com", LLMProviderType::relay,
                        LLMProviderAPIFormat::responses, "K", "m1");
  EXPECT_EQ(relay.providerType, LLMProviderType::relay);
  LLMProviderInfo cloud("p", "P", "", "m1", {}, false, std::nullopt, std::nullopt, LLMProviderAPIFormat::anthropic, "",
                        {});
  EXPECT_EQ(cloud.providerType, LLMProviderType::cloudService);
}

TEST(ProviderRecordsTest, EnumerationsReadTheirRawValuesExactly) {
  EXPECT_EQ(llmProviderAPIFormatFromString("responses"), LLMProviderAPIFormat::responses);
  EXPECT_EQ(llmProviderAPIFormatFromString("OpenAI"), std::nullopt);
  EXPECT_EQ(toString(LLMProviderAPIFormat::openAI), "openAI");
  EXPECT_EQ(llmProviderTypeFromString("cloudService"), LLMProviderType::cloudService);
  EXPECT_EQ(llmProviderTypeFromString("Local"), std::nullopt);
  EXPECT_EQ(displayName(LLMProviderType::relay), "中转站");
  EXPECT_EQ(symbolName(LLMProviderType::relay), "arrow.triangle.branch");
  EXPECT_EQ(displayName(LLMProviderType::cloudService), "云服务商");
  EXPECT_EQ(symbolName(LLMProviderType::local), "cpu");
}

}  // namespace
}  // namespace kivo::kit_llm
