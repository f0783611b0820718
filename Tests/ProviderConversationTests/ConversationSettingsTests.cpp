#include <gtest/gtest.h>

#include <string>

#include "Platform/Json/Json.hpp"
#include "ProviderConversation/AutomationLevel.hpp"
#include "ProviderConversation/ConversationLanguage.hpp"
#include "ProviderConversation/ProjectBinding.hpp"
#include "ProviderConversation/ReasoningEffort.hpp"
#include "ProviderConversation/ResponseVerbosity.hpp"

using namespace kivo::provider_conversation;
using kivo::platform::json::Json;
using kivo::platform::json::JsonError;

TEST(ConversationSettingsTest, ParsingLowerCasesButNeverTrims) {
  EXPECT_EQ(automationLevelFromString("A1"), AutomationLevel::chat);
  EXPECT_EQ(automationLevelFromString("Chat"), AutomationLevel::chat);
  EXPECT_EQ(automationLevelFromString("BUILD"), AutomationLevel::build);
  EXPECT_EQ(automationLevelFromString("autonomous"), AutomationLevel::autonomous);
  EXPECT_FALSE(automationLevelFromString(" chat"));
  EXPECT_FALSE(automationLevelFromString("full"));

  EXPECT_EQ(responseVerbosityFromString("normal"), ResponseVerbosity::standard);
  EXPECT_EQ(responseVerbosityFromString("NoHeader"), ResponseVerbosity::standardNoHeader);
  EXPECT_EQ(responseVerbosityFromString("Standard-No-Header"), ResponseVerbosity::standardNoHeader);
  EXPECT_EQ(responseVerbosityFromString("V6"), ResponseVerbosity::standardNoHeader);
  EXPECT_EQ(responseVerbosityFromString("ChatGPT"), ResponseVerbosity::chatGPT);
  EXPECT_EQ(responseVerbosityFromString("brief"), ResponseVerbosity::brief);
  EXPECT_FALSE(responseVerbosityFromString("v7"));
  EXPECT_FALSE(responseVerbosityFromString("standardNoHeader"));

  EXPECT_EQ(conversationLanguageFromString("cn"), ConversationLanguage::chinese);
  EXPECT_EQ(conversationLanguageFromString("EN"), ConversationLanguage::english);
  EXPECT_FALSE(conversationLanguageFromString("ja"));

  EXPECT_EQ(reasoningEffortFromString("XHigh"), ReasoningEffort::xhigh);
  EXPECT_EQ(reasoningEffortFromString("MAX"), ReasoningEffort::max);
  EXPECT_FALSE(reasoningEffortFromString("minimal"));
  EXPECT_FALSE(reasoningEffortFromString(""));
  EXPECT_FALSE(reasoningEffortFromString(" high"));
}

TEST(ConversationSettingsTest, JSONWritesRawValuesAndReadsEveryAcceptedToken) {
  EXPECT_EQ(Json(ResponseVerbosity::standardNoHeader), "v6");
  EXPECT_EQ(Json(AutomationLevel::autonomous), "a3");
  EXPECT_EQ(Json(ConversationLanguage::english), "en");
  EXPECT_EQ(Json(ReasoningEffort::xhigh), "xhigh");
  EXPECT_EQ(Json("brief").get<ResponseVerbosity>(), ResponseVerbosity::brief);
  EXPECT_EQ(Json("chatGPT").get<ResponseVerbosity>(), ResponseVerbosity::chatGPT);
  EXPECT_EQ(Json("Autonomous").get<AutomationLevel>(), AutomationLevel::autonomous);
  EXPECT_THROW(Json("full").get<AutomationLevel>(), JsonError);
  EXPECT_THROW(Json(2).get<ResponseVerbosity>(), JsonError);
  for (const ResponseVerbosity verbosity : allResponseVerbosities) {
    EXPECT_EQ(Json(verbosity).get<ResponseVerbosity>(), verbosity);
  }
}

TEST(ConversationSettingsTest, CasesKeepTheirOrderAndDisplayProperties) {
  std::vector<std::string> efforts;
  for (const auto effort : orderedReasoningEfforts) efforts.emplace_back(toString(effort));
  EXPECT_EQ(efforts, (std::vector<std::string>{"low", "medium", "high", "xhigh", "max"}));
  std::vector<std::string> badges;
  for (const auto verbosity : allResponseVerbosities) badges.push_back(badge(verbosity));
  EXPECT_EQ(badges, (std::vector<std::string>{"V1", "V2", "V3", "V4", "V5", "V6"}));

  EXPECT_EQ(iconName(ReasoningEffort::high), "gauge.medium");
  EXPECT_EQ(symbolName(ReasoningEffort::xhigh), "gauge.high");
  EXPECT_EQ(shortLabel(ReasoningEffort::medium), "MED");
  EXPECT_EQ(levelCode(AutomationLevel::build), "A2");
  EXPECT_EQ(displayName(AutomationLevel::chat), "对话");
  EXPECT_FALSE(allowsTools(AutomationLevel::chat));
  EXPECT_TRUE(allowsTools(AutomationLevel::autonomous));
  EXPECT_EQ(shortCode(ConversationLanguage::chinese), "中");
  EXPECT_EQ(defaultReasoningEffort, ReasoningEffort::high);
  EXPECT_EQ(defaultResponseVerbosity, ResponseVerbosity::standard);
}

TEST(ConversationSettingsTest, ProjectBindingsResolveAgainstTheCurrentProject) {
  EXPECT_EQ(ProjectBinding::project("/p").resolvedProjectPath(std::nullopt), "/p");
  EXPECT_FALSE(ProjectBinding::project("").resolvedProjectPath("/current"));
  EXPECT_EQ(ProjectBinding::inheritCurrent().resolvedProjectPath("/current"), "/current");
  EXPECT_FALSE(ProjectBinding::inheritCurrent().resolvedProjectPath(""));
  EXPECT_FALSE(ProjectBinding::inheritCurrent().resolvedProjectPath(std::nullopt));
  EXPECT_FALSE(ProjectBinding::none().resolvedProjectPath("/current"));
  EXPECT_NE(ProjectBinding::project("/P"), ProjectBinding::project("/p"));
  EXPECT_EQ(ProjectBinding::project("/p"), ProjectBinding::project("/p"));
  EXPECT_NE(ProjectBinding::none(), ProjectBinding::inheritCurrent());
}
