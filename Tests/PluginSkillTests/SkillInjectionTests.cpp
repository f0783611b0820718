/*
 * Checks how skills become prompt text and how that text reaches a conversation as a system
 * message ahead of its history. The fixture joins a real conversation manager, skill registry and
 * skill service: the hook finds the conversation's project path, merges that project's skills over
 * the registry's and adds the formatted result. Where there are no skills, the context has to come
 * back exactly as given.
 */
#include <gtest/gtest.h>

#include "Platform/Async/ManualExecutor.hpp"
#include "PluginSkill/SkillInjection.hpp"
#include "PluginSkill/SkillService.hpp"
#include "ProviderConversation/DefaultConversationManager.hpp"
#include "ProviderSkill/DefaultSkillProvider.hpp"
#include "ProviderSkillTests/SkillFolders.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_skill {
namespace {

using platform::foundation::UUID;
using provider_lifecycle_hooks::WillSendToLLMContext;

constexpr const char* header =
    "## Available Skills\nThe current project provides the following skills. When a task matches a skill, apply it "
    "to guide your work.\n\n";

SkillMetadata described(const std::string& name, const std::string& description,
                        std::vector<std::string> triggers = {}) {
  return SkillMetadata::make(std::nullopt, name, "T", description, std::move(triggers));
}

// Skills keep the order they are given in, so b stays ahead of a; sorting has to happen before the
// builder is called. Triggers are joined with " / " exactly as written, so "x y" and " z " keep
// their blanks, and an empty list leaves out the whole suffix. No skills at all still yields the
// bare header, so build cannot be used to detect an empty list.
TEST(SkillPromptBuilder, WritesOneLinePerSkillUnderTheFixedHeader) {
  EXPECT_EQ(std::string(header).size(), 130u);
  const struct {
    std::vector<SkillMetadata> skills;
    std::string lines;
  } cases[] = {
      {{}, ""},
      {{described("a", "Does A.")}, "- a: Does A."},
      {{described("b", "", {"x y", " z "}), described("a", "A", {"t"})}, "- b:  (触发: x y /  z )\n- a: A (触发: t)"},
  };
  for (const auto& c : cases) EXPECT_EQ(SkillPromptBuilder::build(c.skills), header + c.lines);
}

kit_llm::LLMMessage message(kit_llm::MessageRole role, std::string content) {
  kit_llm::LLMMessage result;
  result.role = role;
  result.content = std::move(content);
  return result;
}

class SkillInjectionTest : public ::testing::Test {
 protected:
  // Runs after the members are initialised, so the temporary project folder already exists.
  SkillInjectionTest() {
    test::writeSkillFolder(project / ".kivo/skills", "review",
                           test::skillMetadataJSON("review", "Review", R"(,"triggers":["pr"])"));
  }
  WillSendToLLMContext inject(const SkillInjectionHook& hook, UUID conversation, std::optional<std::int64_t> budget) {
    WillSendToLLMContext context{{history}, conversation, budget};
    return test::await(mainActor, hook.inject(context));
  }
  UUID conversation(std::optional<std::string> projectPath) {
    return conversations->createConversation(std::nullopt, std::move(projectPath), std::nullopt, std::nullopt);
  }

  // Declared first and therefore destroyed last, after the services whose tasks are awaited on it.
  platform::async::ScopedMainActor mainActor;
  std::filesystem::path project = test::makeTempDirectory("project");
  std::shared_ptr<provider_conversation::DefaultConversationManager> conversations =
      std::make_shared<provider_conversation::DefaultConversationManager>(test::makeTempDirectory("conversations"));
  std::shared_ptr<provider_skill::DefaultSkillProvider> provider =
      std::make_shared<provider_skill::DefaultSkillProvider>();
  std::shared_ptr<SkillService> service = std::make_shared<SkillService>(
      30.0, 50, std::make_shared<SkillScanner>(), std::make_shared<BuiltinSkillCatalog>(std::nullopt, "none"));
  kit_llm::LLMMessage history = message(kit_llm::MessageRole::user, "hello");
};

TEST_F(SkillInjectionTest, PrependsTheProjectSkillsOverTheBaseSkillsWhateverTheBudget) {
  // Registers review as a base skill too, so the merge has a name clash to settle, and puts zeta
  // first so that sorting is visible.
  provider->registerContributor(std::make_shared<StaticSkillContributor>(
      "builtin", std::vector<SkillMetadata>{described("zeta", "Last."), described("review", "Built-in review.")}));
  const SkillInjectionHook hook(conversations, provider, service);

  // The stored path has blanks and a newline around it that must be trimmed before the scan.
  // Merging sorts by name, which moves review ahead of zeta, and a budget of 0 neither holds the
  // message back nor gets changed.
  const auto withProject = inject(hook, conversation("  " + project.string() + "\n"), 0);
  ASSERT_EQ(withProject.messages.size(), 2u);
  EXPECT_EQ(withProject.messages[0],
            message(kit_llm::MessageRole::system, std::string(header) + "- review:  (触发: pr)\n- zeta: Last."));
  EXPECT_EQ(withProject.messages[1], history);
  EXPECT_EQ(withProject.injectedContentTokenBudget, 0);

  // Without a project the base skills stand in the registry's order.
  const auto withoutProject = inject(hook, conversation(std::nullopt), std::nullopt);
  EXPECT_EQ(withoutProject.messages[0].content, std::string(header) + "- zeta: Last.\n- review: Built-in review.");
  // An id unknown to the manager is handled like a conversation without a project.
  EXPECT_EQ(inject(hook, UUID::random(), std::nullopt).messages[0].content, withoutProject.messages[0].content);
}

TEST_F(SkillInjectionTest, WithoutAnySkillOrAfterTheHookIsGoneTheContextPassesUnchanged) {
  const auto empty = test::makeTempDirectory("empty");
  const auto id = conversation(empty.string());
  const SkillInjectionHook withoutProvider(conversations, nullptr, service);
  const WillSendToLLMContext given{{history}, id, 7};
  EXPECT_EQ(inject(withoutProvider, id, 7), given);
  const SkillInjectionHook withoutManager(nullptr, provider, service);
  EXPECT_EQ(inject(withoutManager, id, 7), given);

  auto hook = std::make_shared<SkillInjectionHook>(conversations, provider, service);
  const auto registered = SkillInjectionHook::registration(hook);
  const auto projectConversation = conversation(project.string());
  EXPECT_EQ(test::await(mainActor, registered({{history}, projectConversation, 7})).messages.size(), 2u);
  // Drops the last owner, which destroys the hook. The registered callback must not own it, and
  // has to notice that it is gone and return the single history message.
  hook.reset();
  EXPECT_EQ(test::await(mainActor, registered({{history}, projectConversation, 7})).messages.size(), 1u);
}

}  // namespace
}  // namespace kivo::plugin_skill
