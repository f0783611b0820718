// The tool "update_conversation_title": what it tells the model, the title it stores and where,
// its report and its failures.
#include <gtest/gtest.h>

#include "KitAgentTool/ToolErrors.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginConversationTitle/TitleUpdateTool.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

using kivo::kit_agent_tool::ToolArgument;
using kivo::kit_agent_tool::ToolArgumentDictionary;
using kivo::kit_agent_tool::ToolExecutionContext;
using kivo::kit_agent_tool::ToolExecutionError;
using kivo::platform::foundation::UUID;
using kivo::plugin_conversation_title::TitleUpdateTool;
using kivo::provider_conversation::DefaultConversationManager;

namespace {

// Takes any JSON value, so a test can also send a title of the wrong type: titled(42) puts a
// number under the key "title".
ToolArgumentDictionary titled(nlohmann::json value) { return {{"title", ToolArgument(std::move(value))}}; }

class TitleToolTest : public ::testing::Test {
 protected:
  UUID newConversation() {
    return conversations->createConversation(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }
  // The fetch result is dereferenced unchecked, so the id must belong to a stored conversation. An
  // empty optional then means that the conversation exists but has no title.
  std::optional<std::string> titleOf(const UUID& id) {
    return kivo::test::await(main, conversations->fetchConversation(id))->title;
  }
  kivo::kit_agent_tool::ToolCallResult run(ToolArgumentDictionary arguments, const UUID& conversation) {
    ToolExecutionContext context;
    context.conversationID = conversation;
    return kivo::test::await(main, tool.executeWithContext(context, std::move(arguments)));
  }
  // Turns the outcome into text that can be compared. With a conversation the call goes through
  // executeWithContext; with std::nullopt it goes through plain execute, which is given no
  // context. Another exception type is not caught here and fails the test.
  std::string failure(ToolArgumentDictionary arguments, std::optional<UUID> conversation) {
    try {
      if (conversation) {
        run(std::move(arguments), *conversation);
      } else {
        kivo::test::await(main, tool.execute(std::move(arguments)));
      }
    } catch (const ToolExecutionError& error) {
      return error.what();
    }
    return "no failure";
  }

  // Declared first, so it is built before the manager and the tool and destroyed after them.
  kivo::platform::async::ScopedMainActor main;
  std::shared_ptr<DefaultConversationManager> conversations =
      std::make_shared<DefaultConversationManager>(kivo::test::makeTempDirectory("conversations"));
  TitleUpdateTool tool{"update_conversation_title", conversations};
};

}  // namespace

TEST_F(TitleToolTest, DescribesItselfToTheModel) {
  EXPECT_EQ(tool.name(), "update_conversation_title");
  EXPECT_EQ(tool.description(kivo::kit_agent_tool::LanguagePreference::english),
            "Update the current conversation title.");
  // Compares serialized text, so key order and spacing count as well as the content. The two raw
  // literals join into one string.
  EXPECT_EQ(kivo::platform::json::dump(tool.inputSchema(kivo::kit_agent_tool::LanguagePreference::english)),
            R"({"properties":{"title":{"description":"A concise, descriptive title for the current conversation",)"
            R"("type":"string"}},"required":["title"],"type":"object"})");
  EXPECT_EQ(tool.riskLevel({}), kivo::kit_agent_tool::CommandRiskLevel::low);
  EXPECT_FALSE(tool.requiresApproval({}));
  EXPECT_EQ(tool.executionCapability(), kivo::kit_agent_tool::ToolExecutionCapability::serialSideEffect);
  // The summary trims as well: " Plan " is shown as "Plan". A number or a missing title gives the
  // general wording instead of an error.
  EXPECT_EQ(tool.displaySummary(titled(" Plan ")), "Update conversation title to \"Plan\"");
  EXPECT_EQ(tool.displaySummary(titled(42)), "Update conversation title");
  EXPECT_EQ(tool.displaySummary({}), "Update conversation title");
}

TEST_F(TitleToolTest, StoresTheTrimmedTitleInTheConversationOfTheCall) {
  // The call names one conversation while another is selected, so a tool that wrote to the
  // selection would be caught by the title checks below.
  const auto target = newConversation();
  const auto selected = newConversation();
  conversations->selectConversation(selected);
  // Long enough to show that the title is stored without being shortened.
  const std::string longTitle(200, 't');

  const auto result = run(titled("  Plan \n"), target);
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(result.content,
            "## Conversation Title Updated ✅\n\n**Conversation ID**: `" + target.uuidString() + "`\n**Title**: Plan");
  EXPECT_EQ(titleOf(target), "Plan");
  EXPECT_EQ(titleOf(selected), std::nullopt);

  run(titled(longTitle), target);
  EXPECT_EQ(titleOf(target), longTitle);
  // The id is parsed from lower case and reported in upper case.
  EXPECT_EQ(TitleUpdateTool::report(*UUID::parse("0a1b2c3d-0000-4000-8000-00000000abcd"), "x"),
            "## Conversation Title Updated ✅\n\n**Conversation ID**: `0A1B2C3D-0000-4000-8000-00000000ABCD`\n"
            "**Title**: x");
}

TEST_F(TitleToolTest, FailuresWriteNothing) {
  const auto selected = newConversation();
  conversations->selectConversation(selected);
  const std::string prefix = "Failed to execute 'update_conversation_title': ";
  // A number, blanks and an absent key end in the same message: a title that is empty after
  // trimming counts as missing.
  EXPECT_EQ(failure(titled(42), selected), prefix + "Missing 'title' argument");
  EXPECT_EQ(failure(titled("   "), selected), prefix + "Missing 'title' argument");
  EXPECT_EQ(failure({}, selected), prefix + "Missing 'title' argument");
  EXPECT_EQ(failure(titled("Plan"), UUID::random()), prefix + "Conversation not found or title update failed.");
  // Without the conversation of a call the selected one is not touched.
  EXPECT_EQ(failure(titled("Plan"), std::nullopt), prefix + "Conversation not found or title update failed.");
  // Read after the five failed calls, so one check covers them all.
  EXPECT_EQ(titleOf(selected), std::nullopt);

  // run() is bound to the fixture's tool, so the call to this one is written out here.
  const TitleUpdateTool withoutService{"update_conversation_title", nullptr};
  ToolExecutionContext context;
  context.conversationID = selected;
  try {
    // The conversation exists and the title is valid, which leaves the null manager as the cause
    // of the failure.
    kivo::test::await(main, withoutService.executeWithContext(context, titled("Plan")));
    FAIL();
  } catch (const ToolExecutionError& error) {
    EXPECT_EQ(std::string(error.what()), prefix + "Conversation service unavailable.");
  }
}
