#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KitLLM/Records/LLMModelID.hpp"
#include "PluginConversationManager/ConversationModel.hpp"
#include "StoreTestSupport.hpp"

using kivo::plugin_conversation_manager::ConversationModel;
using namespace kivo::provider_conversation;
using kivo::test::at1970;
using kivo::test::uuid;

namespace {

ConversationModel storedRow(std::string id) {
  ConversationModel model;
  model.id = std::move(id);
  model.createdAt = 100;
  model.updatedAt = 200;
  return model;
}

std::string encodedModel(const std::string& provider, const std::string& model) {
  return kivo::kit_llm::LLMModelID::make(provider, model)->rawValue();
}

}  // namespace

TEST(ConversationModelTest, SortKeysOrderByMillisecondAndThenByTwentyBitsOfTheIdHash) {
  EXPECT_EQ(ConversationModel::makeSortKey("abc", 1.5), 1572951883);
  EXPECT_EQ(ConversationModel::makeSortKey("", 1.5), 1573004069);
  EXPECT_EQ(ConversationModel::makeSortKey("abc", -1.5), -1572776117);
  EXPECT_EQ(ConversationModel::makeSortKey("abc", 0.0015), ConversationModel::makeSortKey("abc", 0.002));  // halves up
  EXPECT_EQ(ConversationModel::makeSortKey("abc", std::nan("")), 0x1574b);  // no time: the hash bits alone

  const auto a = uuid(1).uuidString();
  const auto b = uuid(2).uuidString();
  const double t = 1700000000.123;
  EXPECT_NE(ConversationModel::makeSortKey(a, t), ConversationModel::makeSortKey(b, t));
  EXPECT_LT(std::max(ConversationModel::makeSortKey(a, t), ConversationModel::makeSortKey(b, t)),
            std::min(ConversationModel::makeSortKey(a, t + 0.001), ConversationModel::makeSortKey(b, t + 0.001)));
}

TEST(ConversationModelTest, TheDesignatedInitializerFillsTheLastMessageTimeKeyAndModel) {
  const ConversationModel plain("A", "t", "p", 10, 20, std::nullopt, "v1", std::nullopt, "zh", "a2", std::nullopt,
                                std::nullopt, std::nullopt, "/proj", std::nullopt);
  EXPECT_EQ(plain.lastMessageAt, 10);
  EXPECT_EQ(plain.sortKey, ConversationModel::makeSortKey("A", 10));
  EXPECT_EQ(plain.modelID, std::nullopt);

  const ConversationModel legacy("A", "t", "p", 10, 20, 15.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 "not a model id", "open ai", "gpt:4", std::nullopt, std::nullopt);
  EXPECT_EQ(legacy.modelID, encodedModel("open ai", "gpt:4"));
  EXPECT_EQ(legacy.providerId, std::nullopt);
  EXPECT_EQ(legacy.modelName, std::nullopt);
  EXPECT_EQ(legacy.sortKey, ConversationModel::makeSortKey("A", 15));

  const ConversationModel canonical("A", "t", "p", 10, 20, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, "kivo-model-v1:a%2db:m", std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt);
  EXPECT_EQ(canonical.modelID, "kivo-model-v1:a-b:m");
}

TEST(ConversationModelTest, ASummaryIsStoredWithItsCodesAndReadsBackUnchanged) {
  auto summary = ConversationSummary::make({.id = uuid(7),
                                            .title = "  Plans \n",
                                            .preview = "pre",
                                            .createdAt = at1970(100.25),
                                            .updatedAt = at1970(200.5),
                                            .lastMessageAt = at1970(300.75),
                                            .verbosity = ResponseVerbosity::standardNoHeader,
                                            .reasoningEffort = ReasoningEffort::xhigh,
                                            .language = ConversationLanguage::english,
                                            .automationLevel = AutomationLevel::autonomous,
                                            .modelID = encodedModel("p", "m"),
                                            .projectPath = "/work",
                                            .parentConversationID = uuid(8)});
  const auto model = ConversationModel::fromSummary(summary);
  EXPECT_EQ(model.id, "00000000-0000-4000-8000-000000000007");
  EXPECT_EQ(model.title, "Plans");
  EXPECT_EQ(model.lastMessageAt, 300.75);
  EXPECT_EQ(model.sortKey, ConversationModel::makeSortKey(model.id, 300.75));
  EXPECT_EQ(model.verbosityRaw, "v6");
  EXPECT_EQ(model.reasoningEffortRaw, "xhigh");
  EXPECT_EQ(model.languageRaw, "en");
  EXPECT_EQ(model.automationLevelRaw, "a3");
  EXPECT_EQ(model.parentConversationID, uuid(8).uuidString());

  summary.title = "Plans";
  EXPECT_EQ(model.toSummary(), summary);
  EXPECT_EQ(ConversationModel::fromRecord({5, model.values()}).toSummary(), summary);

  summary.modelID = "kivo-model-v1:only-one-part";  // not an encoded model id: not stored
  summary.title.reset();
  EXPECT_EQ(ConversationModel::fromSummary(summary).modelID, std::nullopt);
  EXPECT_EQ(ConversationModel::fromSummary(summary).title, "");
}

TEST(ConversationModelTest, StoredFieldsThatDoNotParseReadAsAbsentValues) {
  struct Case {
    const char* label;
    void (*change)(ConversationModel&);
    void (*check)(const std::optional<ConversationSummary>&);
  };
  const std::vector<Case> cases = {
      {"empty title", [](ConversationModel& m) { m.title = ""; },
       [](const auto& s) { EXPECT_EQ(s->title, std::nullopt); }},
      {"blank title", [](ConversationModel& m) { m.title = " \n\t"; },
       [](const auto& s) { EXPECT_EQ(s->title, std::nullopt); }},
      {"title with blanks", [](ConversationModel& m) { m.title = " a "; },
       [](const auto& s) { EXPECT_EQ(s->title, " a "); }},
      {"no last message time", [](ConversationModel& m) { m.lastMessageAt.reset(); },
       [](const auto& s) { EXPECT_EQ(s->lastMessageAt, at1970(100)); }},
      {"codes in capitals",
       [](ConversationModel& m) {
         m.verbosityRaw = "V3";
         m.automationLevelRaw = "BUILD";
         m.languageRaw = "CN";
       },
       [](const auto& s) {
         EXPECT_EQ(s->verbosity, ResponseVerbosity::detailed);
         EXPECT_EQ(s->automationLevel, AutomationLevel::build);
         EXPECT_EQ(s->language, ConversationLanguage::chinese);
       }},
      {"lenient verbosity", [](ConversationModel& m) { m.verbosityRaw = "normal"; },
       [](const auto& s) { EXPECT_EQ(s->verbosity, ResponseVerbosity::standard); }},
      {"unknown codes",
       [](ConversationModel& m) {
         m.verbosityRaw = "v9";
         m.reasoningEffortRaw = "huge";
       },
       [](const auto& s) {
         EXPECT_EQ(s->verbosity, std::nullopt);
         EXPECT_EQ(s->reasoningEffort, std::nullopt);
       }},
      {"lower-case id", [](ConversationModel& m) { m.id = "00000000-0000-4000-8000-00000000000a"; },
       [](const auto& s) { EXPECT_EQ(s->id.uuidString(), "00000000-0000-4000-8000-00000000000A"); }},
      {"id that is not a UUID", [](ConversationModel& m) { m.id = "conversation-1"; },
       [](const auto& s) { EXPECT_EQ(s, std::nullopt); }},
      {"legacy provider and model",
       [](ConversationModel& m) {
         m.providerId = "p";
         m.modelName = "m";
       },
       [](const auto& s) { EXPECT_EQ(s->modelID, encodedModel("p", "m")); }},
      {"legacy pair with an empty model",
       [](ConversationModel& m) {
         m.providerId = "p";
         m.modelName = "";
       },
       [](const auto& s) { EXPECT_EQ(s->modelID, std::nullopt); }},
      {"model id that does not decode", [](ConversationModel& m) { m.modelID = "gpt-4"; },
       [](const auto& s) { EXPECT_EQ(s->modelID, std::nullopt); }},
      {"parent that is not a UUID", [](ConversationModel& m) { m.parentConversationID = "x"; },
       [](const auto& s) { EXPECT_EQ(s->parentConversationID, std::nullopt); }},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.label);
    auto model = storedRow(uuid(1).uuidString());
    model.title = "T";
    model.lastMessageAt = 150;
    item.change(model);
    item.check(model.toSummary());
  }
}
