#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Json/Json.hpp"
#include "ProviderConversation/ConversationSummary.hpp"

using namespace kivo::provider_conversation;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::platform::json::Json;
using kivo::platform::json::JsonError;
using kivo::platform::json::OrderedJson;
using kivo::platform::json::parse;

namespace {

const UUID kID = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

Json withID(Json object = Json::object()) {
  object["id"] = kID.uuidString();
  return object;
}

Date at(double seconds) { return Date::fromTimeIntervalSinceReferenceDate(seconds); }

}  // namespace

TEST(ConversationSummaryTest, OnlyAnIdIsRequiredAndMissingDatesFallBackInTurn) {
  const Date before = Date::now();
  const auto summary = withID().get<ConversationSummary>();
  EXPECT_EQ(summary.id, kID);
  EXPECT_EQ(summary.preview, "");
  EXPECT_GE(summary.createdAt, before);
  EXPECT_EQ(summary.updatedAt, summary.createdAt);
  EXPECT_EQ(summary.lastMessageAt, summary.createdAt);
  EXPECT_FALSE(summary.verbosity || summary.reasoningEffort || summary.language || summary.automationLevel);

  const auto updated = withID({{"createdAt", 10}, {"updatedAt", 20}}).get<ConversationSummary>();
  EXPECT_EQ(updated.lastMessageAt, at(20));  // the update time, not the creation time
  EXPECT_EQ(ConversationSummary::make({.id = kID, .createdAt = at(10), .updatedAt = at(20)}).lastMessageAt, at(10));

  EXPECT_THROW(parse("{}").get<ConversationSummary>(), JsonError);
  EXPECT_THROW(withID({{"automationLevel", "full"}}).get<ConversationSummary>(), JsonError);
  EXPECT_THROW(withID({{"preview", 3}}).get<ConversationSummary>(), JsonError);
  EXPECT_THROW(withID({{"createdAt", "today"}}).get<ConversationSummary>(), JsonError);
}

TEST(ConversationSummaryTest, SettingsReadLenientlyAndAreWrittenAsRawValues) {
  const auto summary =
      withID(
          {{"automationLevel", "autonomous"}, {"verbosity", "normal"}, {"language", "EN"}, {"reasoningEffort", "Max"}})
          .get<ConversationSummary>();
  EXPECT_EQ(summary.automationLevel, AutomationLevel::autonomous);
  const Json written = summary;
  EXPECT_EQ(written["automationLevel"], "a3");
  EXPECT_EQ(written["verbosity"], "v2");
  EXPECT_EQ(written["language"], "en");
  EXPECT_EQ(written["reasoningEffort"], "max");
}

TEST(ConversationSummaryTest, ModelIdsReadFromJSONKeepTheirTextOrComeFromTheLegacyPair) {
  const struct {
    Json object;
    std::optional<std::string> modelID;
  } cases[] = {
      {{{"modelID", "gpt-4o"}}, std::nullopt},
      {{{"modelID", "gpt-4o"}, {"providerID", "openai"}, {"modelName", "gpt-4o"}}, "kivo-model-v1:openai:gpt-4o"},
      {{{"providerID", ""}, {"modelName", "gpt-4o"}}, std::nullopt},
      {{{"providerID", "openai"}}, std::nullopt},
      {{{"providerID", "local"}, {"modelName", "qwen:7b"}}, "kivo-model-v1:local:qwen%3A7b"},
      {{{"modelID", "kivo-model-v1:local:qwen:7b"}}, std::nullopt},
      {{{"modelID", "kivo-model-v1::gpt"}}, std::nullopt},
      {{{"modelID", "kivo-model-v1:open%61i:gpt"}}, "kivo-model-v1:open%61i:gpt"},
  };
  for (const auto& [object, modelID] : cases) {
    EXPECT_EQ(withID(object).get<ConversationSummary>().modelID, modelID) << object.dump();
  }
  const auto canonical = ConversationSummary::make({.id = kID, .modelID = "kivo-model-v1:open%61i:gpt"});
  EXPECT_EQ(canonical.modelID, "kivo-model-v1:openai:gpt");
  EXPECT_EQ(canonical.providerID(), "openai");
  EXPECT_EQ(canonical.modelName(), "gpt");
  const auto legacy =
      ConversationSummary::make({.id = kID, .modelID = "broken", .providerID = "openai", .modelName = "o3"});
  EXPECT_EQ(legacy.modelID, "kivo-model-v1:openai:o3");
  EXPECT_FALSE(ConversationSummary::make({.id = kID, .providerID = "openai", .modelName = ""}).modelID);
  EXPECT_FALSE(ConversationSummary::make({.id = kID}).providerID());
}

TEST(ConversationSummaryTest, WritingOmitsAbsentFieldsAndNeverTheLegacyKeys) {
  ConversationSummary summary = ConversationSummary::make({.id = kID,
                                                           .title = "T",
                                                           .preview = "p",
                                                           .createdAt = at(1),
                                                           .updatedAt = at(2),
                                                           .lastMessageAt = at(3),
                                                           .verbosity = ResponseVerbosity::brief,
                                                           .reasoningEffort = ReasoningEffort::low,
                                                           .language = ConversationLanguage::chinese,
                                                           .automationLevel = AutomationLevel::chat,
                                                           .providerID = "p",
                                                           .modelName = "m",
                                                           .projectPath = "/proj",
                                                           .parentConversationID = UUID::random()});
  const OrderedJson full = summary;
  std::vector<std::string> keys;
  for (const auto& [key, value] : full.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "preview", "createdAt", "updatedAt", "lastMessageAt",
                                            "verbosity", "reasoningEffort", "language", "automationLevel", "modelID",
                                            "projectPath", "parentConversationID"}));
  EXPECT_EQ(full.get<ConversationSummary>(), summary);

  const Json sparse = ConversationSummary::make({.id = kID, .createdAt = at(1), .updatedAt = at(1)});
  EXPECT_EQ(sparse, parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "preview": "", "createdAt": 1.0,
                               "updatedAt": 1.0, "lastMessageAt": 1.0})"));
}

TEST(ConversationSummaryTest, DisplayTitleTrimsAndFallsBackToUntitled) {
  ConversationSummary summary = ConversationSummary::make({.id = kID, .title = " \n Plan the trip \t"});
  EXPECT_EQ(summary.displayTitle(), "Plan the trip");
  EXPECT_TRUE(summary.hasCustomTitle());
  for (const std::optional<std::string>& title :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \u3000\n ")}) {
    summary.title = title;
    EXPECT_EQ(summary.displayTitle(), "Untitled");
    EXPECT_FALSE(summary.hasCustomTitle());
  }
}
