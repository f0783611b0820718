/*
 * Checks how agent rules become a system message placed before the conversation's own messages.
 * The builder joins project rules and then plugin rules into one text and cuts it to a token
 * budget, counting three bytes as one token. The hook finds the conversation's project folder,
 * reads its rule files, adds the provider's rules and passes both to the builder. If no text
 * results, the context goes through unchanged.
 */
#include <gtest/gtest.h>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Paths/StandardDirectories.hpp"
#include "PluginAgentRules/AgentRuleInjection.hpp"
#include "PluginAgentRulesTests/RuleFolders.hpp"
#include "ProviderAgentRules/DefaultAgentRuleProvider.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_agent_rules {
namespace {

using platform::foundation::UUID;
using provider_lifecycle_hooks::WillSendToLLMContext;

// At 150 bytes this costs exactly 50 tokens, the figure on which the budgets below are based.
const std::string header =
    "## Agent Rules\nApply the following rules when they are relevant to the current task. Project rules take "
    "precedence over plugin rules with the same ID.";
// The ellipsis takes three bytes in UTF-8, so the marker has 47 bytes.
const std::string marker = "… (rules truncated to fit the context budget)";

// The third and fifth fields hold a text that would show up in the compared prompts if the builder
// printed them.
AgentRuleDefinition rule(std::string id, std::string title, std::string content) {
  return AgentRuleDefinition{std::move(id), std::move(title), "unused", std::move(content), "unused"};
}

// Rules with a blank ID are dropped, and if none remain there is no text at all, not even the
// header. IDs are compared untrimmed, so " style" is a different rule from "style". Titles are
// printed as given, while content is trimmed; a rule with empty content keeps its heading.
TEST(AgentRulePromptBuilder, LabelsEachRuleAndKeepsTheFirstOfAnId) {
  EXPECT_EQ(header.size(), 150u);
  EXPECT_EQ(marker.size(), 47u);
  EXPECT_EQ(AgentRulePromptBuilder::build({}, {}, std::nullopt), std::nullopt);
  EXPECT_EQ(AgentRulePromptBuilder::build({rule("  ", "Blank", "x")}, {rule("", "Empty", "x")}, std::nullopt),
            std::nullopt);

  const auto text = AgentRulePromptBuilder::build(
      {rule("style", " Style ", "\n  Use tabs.  \n"), rule("style", "Again", "no"), rule("empty", "Empty", " \n ")},
      {rule("style", "Plugin style", "no"), rule(" style", "Spaced", "yes")}, std::nullopt);
  EXPECT_EQ(text, header +
                      "\n\n### Project Rule:  Style \nUse tabs."
                      "\n\n### Project Rule: Empty\n"
                      "\n\n### Plugin Rule: Spaced\nyes");
}

// A budget must exceed the header's 50 tokens to give any text. Up to 74 only the header fits, and
// from there each further token allows three bytes of the block. Budget 82 allows 8 tokens or 24
// bytes: the heading line takes 20, one Chinese character 3, and the last byte stays free.
TEST(AgentRulePromptBuilder, CutsToTheBudgetOnWholeCharacters) {
  const auto block = [](const std::string& content) { return "### Project Rule: T\n" + content; };
  const std::string ascii(300, 'a');
  std::string cjk;    // 3 bytes a character
  std::string emoji;  // 8 bytes a character
  for (int index = 0; index < 100; ++index) {
    cjk += "汉";
    emoji += "👍🏽";
  }
  const struct {
    const char* name;
    std::string content;
    std::optional<std::int64_t> budget;
    std::optional<std::string> expected;
  } cases[] = {
      {"no budget", ascii, std::nullopt, header + "\n\n" + block(ascii)},
      {"budget holding everything", ascii, 1000, header + "\n\n" + block(ascii)},
      {"budget 0", ascii, 0, std::nullopt},
      {"budget of the header", ascii, 50, std::nullopt},
      {"header alone", ascii, 51, header},
      {"still no room for a prefix", ascii, 74, header},
      // Allowance 1 token: 3 bytes of the block.
      {"three bytes", ascii, 75, header + "\n\n###\n" + marker},
      {"prefix trimmed", ascii, 81, header + "\n\n### Project Rule: T\n" + std::string(1, 'a') + "\n" + marker},
      // 7 tokens = 21 bytes: the 20-byte heading line and nothing of a 3-byte character beyond.
      {"Chinese", cjk, 81, header + "\n\n### Project Rule: T\n" + marker},
      {"Chinese, one more token", cjk, 82, header + "\n\n### Project Rule: T\n汉\n" + marker},
      {"emoji never split", emoji, 84, header + "\n\n### Project Rule: T\n👍🏽\n" + marker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AgentRulePromptBuilder::build({rule("r", "T", c.content)}, {}, c.budget), c.expected);
  }
}

TEST(AgentRulePromptBuilder, ACutBetweenBlocksEndsSilentlyAfterTheLastWholeOne) {
  const auto first = rule("a", "A", std::string(30, 'x'));
  const auto second = rule("b", "B", std::string(3000, 'y'));
  const auto whole = *AgentRulePromptBuilder::build({first}, {}, std::nullopt);
  // The first block fits, and the room left is below the marker and the reserve.
  const auto budget = static_cast<std::int64_t>((whole.size() + 2) / 3) + 20;
  EXPECT_EQ(AgentRulePromptBuilder::build({first, second}, {}, budget), whole);
  const auto cut = *AgentRulePromptBuilder::build({first, second}, {}, budget + 20);
  EXPECT_TRUE(cut.starts_with(whole + "\n\n### Project Rule: B\nyyy"));
  EXPECT_TRUE(cut.ends_with("\n" + marker));
}

// Supplies real conversation and rule providers over temporary folders. The executor is the first
// member, so it outlives the others on teardown.
class AgentRuleInjectionTest : public ::testing::Test {
 protected:
  WillSendToLLMContext inject(const AgentRuleInjectionHook& hook, UUID conversation,
                              std::optional<std::int64_t> budget = std::nullopt) {
    return test::await(mainActor, hook.inject(WillSendToLLMContext{{history}, conversation, budget}));
  }
  UUID conversation(std::optional<std::string> projectPath) {
    return conversations->createConversation(std::nullopt, std::move(projectPath), std::nullopt, std::nullopt);
  }

  platform::async::ScopedMainActor mainActor;
  std::filesystem::path project = test::makeTempDirectory("project");
  std::shared_ptr<provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<provider_conversation::DefaultConversationManager>(test::makeTempDirectory("conversations"));
  std::shared_ptr<provider_agent_rules::DefaultAgentRuleProvider> provider =
      std::make_shared<provider_agent_rules::DefaultAgentRuleProvider>();
  kit_llm::LLMMessage history = [] {
    kit_llm::LLMMessage message;
    message.role = kit_llm::MessageRole::user;
    message.content = "hello";
    return message;
  }();
};

// Its "style" rule shares an ID with the project file style.md, while "extra" has no counterpart,
// so one of the two is hidden.
class FixedRules final : public provider_agent_rules::AgentRuleContributing {
 public:
  std::string id() const override { return "fixed"; }
  std::vector<AgentRuleDefinition> rules() const override {
    return {rule("style", "Plugin Style", "plugin"), rule("extra", "Extra", "more")};
  }
};

TEST_F(AgentRuleInjectionTest, PrependsTheProjectRulesThenTheProvidersReadAfreshEveryRequest) {
  test::writeRule(project / ".kivo/rules", "style.md", "# Style\nUse tabs.\n");
  provider->registerContributor(std::make_shared<FixedRules>());
  const AgentRuleInjectionHook hook(conversations, provider);
  // Spaces and line breaks around a stored project path are ignored when the rules folder is
  // looked up.
  const auto id = conversation("  " + project.string() + "\n");

  const auto sent = inject(hook, id, 500);
  ASSERT_EQ(sent.messages.size(), 2u);
  EXPECT_EQ(sent.messages[0].role, kit_llm::MessageRole::system);
  // The file name without its extension is the ID, which is why the plugin's "style" rule is
  // missing here. The title comes from the first heading, and that heading also stays in the
  // content.
  EXPECT_EQ(sent.messages[0].content, header +
                                          "\n\n### Project Rule: Style\n# Style\nUse tabs.\n\n### Plugin Rule: "
                                          "Extra\nmore");
  EXPECT_EQ(sent.messages[1], history);
  EXPECT_EQ(sent.injectedContentTokenBudget, 500);
  EXPECT_EQ(sent.conversationID, id);

  // The same hook sees the new file, so rules must not be cached between requests.
  test::writeRule(project / ".kivo/rules", "added.md", "# Added\nNew.");
  EXPECT_NE(inject(hook, id).messages[0].content.find("### Project Rule: Added\n# Added\nNew."), std::string::npos);
}

TEST_F(AgentRuleInjectionTest, WithoutRulesOrAfterTheHookIsGoneTheContextPassesUnchanged) {
  const auto empty = conversation(project.string());
  const WillSendToLLMContext given{{history}, empty, 9};
  EXPECT_EQ(inject(AgentRuleInjectionHook(conversations, provider), empty, 9), given);
  // Missing managers are tolerated and count as having no rules.
  EXPECT_EQ(inject(AgentRuleInjectionHook(nullptr, nullptr), empty, 9), given);

  test::writeRule(project / ".kivo/rules", "style.md", "# Style");
  auto hook = std::make_shared<AgentRuleInjectionHook>(conversations, provider);
  const auto registered = AgentRuleInjectionHook::registration(hook);
  EXPECT_EQ(test::await(mainActor, registered({{history}, empty, std::nullopt})).messages.size(), 2u);
  // A budget of 50 covers no more than the header, so no system message is added even though a
  // rule exists.
  EXPECT_EQ(test::await(mainActor, registered({{history}, empty, 50})).messages.size(), 1u);
  // The registered function does not keep the hook alive; once the hook is gone it returns the
  // context as it came.
  hook.reset();
  EXPECT_EQ(test::await(mainActor, registered({{history}, empty, std::nullopt})).messages.size(), 1u);
}

TEST_F(AgentRuleInjectionTest, AConversationWithoutAProjectGetsTheHomeDirectorysRules) {
  const auto home = *platform::paths::homeDirectory();
  test::writeRule(home / ".kivo/rules", "home.md", "# Home");
  auto released = std::make_shared<provider_agent_rules::DefaultAgentRuleProvider>();
  released->registerContributor(std::make_shared<FixedRules>());
  const AgentRuleInjectionHook hook(conversations, released);
  // The hook does not own the provider either. After this its rules are left out, and the project
  // rules are still sent.
  released.reset();
  // No path, a blank path and an unknown conversation all fall back to the home directory.
  for (const auto& id : {conversation(std::nullopt), conversation(" \n"), UUID::random()}) {
    EXPECT_EQ(inject(hook, id).messages[0].content, header + "\n\n### Project Rule: Home\n# Home");
  }
  // The home directory is shared, so a rule left there would appear in other tests that use it.
  std::filesystem::remove_all(home / ".kivo");
}

}  // namespace
}  // namespace kivo::plugin_agent_rules
