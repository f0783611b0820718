// The agent-rules plugin in a kernel with the real default services: what a boot registers, a
// second boot, a boot without hooks, shutdown, the settings migration, and the order of the rules
// and skills sections when both plugins run.
#include <gtest/gtest.h>

#include <mutex>

#include "Platform/Log/LogSink.hpp"
#include "PluginAgentRules/AgentRuleInjection.hpp"
#include "PluginAgentRules/AgentRulesPlugin.hpp"
#include "PluginAgentRules/AgentRulesRuntime.hpp"
#include "PluginAgentRules/AgentRulesViewModels.hpp"
#include "PluginAgentRulesTests/RuleFolders.hpp"
#include "PluginSkill/SkillPlugin.hpp"
#include "PluginSkillTests/PluginHostServices.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_agent_rules {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Boots the plugin against host services that share one kernel and one main actor. Tests look at
// the effects through the host, such as tool names, bar items and sent messages, as well as
// through the plugin's own accessors.
class AgentRulesPluginTest : public ::testing::Test {
 protected:
  // The runtime's state is static and outlives the fixture. Without this reset, a test that fails
  // before its shutdown call would leave its project path or directory override to the next test.
  ~AgentRulesPluginTest() override { AgentRulesRuntime::reset(); }

  // Sends a history of one message and returns what the request finally contains. The size
  // therefore tells how many sections were injected: 1 means none, 2 means one section ahead of
  // the history.
  std::vector<kit_llm::LLMMessage> sent(const platform::foundation::UUID& conversation) {
    kit_llm::LLMMessage history;
    history.role = kit_llm::MessageRole::user;
    history.content = "history";
    return host.sent(mainActor, conversation, {history});
  }

  // Declared first, so it is still there while the kernel and the host services are destroyed.
  platform::async::ScopedMainActor mainActor;
  kernel_core::KernelCoreContainer kernel;
  test::PluginHostServices host;
};

TEST_F(AgentRulesPluginTest, ABootRegistersEachContributionOnceEvenWhenRepeated) {
  AgentRulesPlugin plugin;
  EXPECT_EQ(plugin.id(), "com.vorlane.kivo.plugin.agent-rules");
  EXPECT_EQ(plugin.order(), 50);
  EXPECT_EQ(plugin.metadata().name, "Agent Rules");
  EXPECT_EQ(plugin.metadata().category, kernel_core::PluginCategory::general);
  EXPECT_TRUE(plugin.legacyDataDirectoryNames().empty());
  host.registerIn(kernel);
  const auto project = test::makeTempDirectory("project");
  test::writeRule(project / ".kivo/rules", "style.md", "# Style");
  // The selection is made before the boot, so the path checks in the loop show that the plugin
  // picks up a project that is already current.
  test::await(mainActor, host.projects->selectProject(project.string()));
  const auto conversation =
      host.conversations->createConversation(std::nullopt, project.string(), std::nullopt, std::nullopt);

  // The second round boots the same plugin with no shutdown in between. The expected counts are
  // the same in both rounds, so a contribution registered twice shows up as a 2 or as a repeated
  // tool name.
  for (int boot = 0; boot < 2; ++boot) {
    SCOPED_TRACE(boot);
    // Null in the first round. In the second it holds the first boot's model, which must be
    // replaced and must have stopped observing; keeping the pointer here lets the test ask it
    // after the replacement.
    const auto previousToolbar = plugin.toolbarViewModel();
    plugin.onBoot(kernel);
    // Runs the work queued on the main actor by the boot before anything is checked.
    mainActor.runUntilIdle();
    if (previousToolbar) {
      EXPECT_NE(plugin.toolbarViewModel(), previousToolbar);
      EXPECT_FALSE(previousToolbar->isObservingChanges());
    }
    EXPECT_EQ(plugin.lifecycleHandleCount(), 1u);
    // One rules section plus the history. A hook left over from the first boot would make it 3.
    EXPECT_EQ(sent(conversation).size(), 2u);
    EXPECT_EQ(host.toolNames(), (Names{"com.vorlane.kivo.plugin.agent-rules:list_agent_rules",
                                       "com.vorlane.kivo.plugin.agent-rules:create_agent_rule"}));
    EXPECT_EQ(host.entries("com.vorlane.kivo.plugin.agent-rules.settings"), 1u);
    EXPECT_EQ(host.barItems("com.vorlane.kivo.plugin.agent-rules.toolbar"), 1u);
    EXPECT_EQ(AgentRulesRuntime::settingsDirectory(),
              host.dataRoot / "com.vorlane.kivo.plugin.agent-rules" / "settings");
    EXPECT_EQ(AgentRulesRuntime::currentProjectPath(), project.string());
    EXPECT_EQ(plugin.toolbarViewModel()->currentProjectPath(), project.string());
    EXPECT_EQ(plugin.settingsViewModel()->selectedProjectPath(), project.string());
  }
  const auto entry = host.settings->entries().front();
  EXPECT_EQ(entry.systemImage, "doc.text");
  EXPECT_EQ(entry.order, 50);
  const auto& item = host.chatSection->barItems().front();
  EXPECT_EQ(item.order, 50);
  EXPECT_EQ(item.placement, provider_chat_section::ChatSectionBarPlacement::toolbarTrailing);
  EXPECT_TRUE(item.makeView());

  // Kept to compare after shutdown: the settings model stays the same object, whereas the toolbar
  // model and the injection hook become null.
  const auto settingsModel = plugin.settingsViewModel();
  plugin.onShutdown(kernel);
  EXPECT_TRUE(host.toolNames().empty());
  // The history alone is left, so the hook no longer takes part in requests although the
  // conversation and its rule file still exist.
  EXPECT_EQ(sent(conversation).size(), 1u);
  EXPECT_EQ(host.entries("com.vorlane.kivo.plugin.agent-rules.settings"), 0u);
  EXPECT_EQ(host.barItems("com.vorlane.kivo.plugin.agent-rules.toolbar"), 0u);
  EXPECT_EQ(plugin.toolbarViewModel(), nullptr);
  EXPECT_EQ(plugin.ruleInjectionHook(), nullptr);
  EXPECT_EQ(AgentRulesRuntime::currentProjectPath(), std::nullopt);
  EXPECT_EQ(AgentRulesRuntime::settingsDirectoryOverride, std::nullopt);
  EXPECT_EQ(plugin.settingsViewModel(), settingsModel);
}

TEST_F(AgentRulesPluginTest, WithoutHooksTheToolsStillComeAndNoSectionIsSent) {
  AgentRulesPlugin plugin;
  // Registers the host services in the variant without hooks. The plugin must then leave its hook
  // null and still offer both tools.
  host.registerIn(kernel, true, false);
  plugin.onBoot(kernel);
  EXPECT_EQ(plugin.ruleInjectionHook(), nullptr);
  EXPECT_EQ(host.toolNames().size(), 2u);
  plugin.onShutdown(kernel);

  // A kernel with no services registered at all. Boot and shutdown must both get through, with an
  // empty project list and no toolbar model.
  kernel_core::KernelCoreContainer bare;
  AgentRulesPlugin alone;
  alone.onBoot(bare);
  EXPECT_TRUE(alone.settingsViewModel()->projects().empty());
  EXPECT_EQ(alone.toolbarViewModel(), nullptr);
  alone.onShutdown(bare);
}

// Runs both plugins through the kernel's own start, which orders them, instead of calling their
// boot methods directly.
TEST_F(AgentRulesPluginTest, TheRequestReadsTheSkillsSectionThenTheRulesSectionThenTheHistory) {
  host.registerIn(kernel);
  const auto project = test::makeTempDirectory("project");
  test::writeRule(project / ".kivo/rules", "style.md", "# Style\nUse tabs.");
  fs::create_directories(project / ".kivo/skills/review");
  test::writeRule(
      project / ".kivo/skills/review", "metadata.json",
      R"({"name":"review","title":"Review","description":"Reviews code.","triggers":[],"version":"1.0.0"})");
  test::writeRule(project / ".kivo/skills/review", "SKILL.md", "# Review");
  // Listed skill first on purpose: the order comes from the plugins' orders.
  kernel.start({std::make_shared<plugin_skill::SkillPlugin>(), std::make_shared<AgentRulesPlugin>()});
  const auto conversation =
      host.conversations->createConversation(std::nullopt, project.string(), std::nullopt, std::nullopt);

  const auto messages = sent(conversation);
  // Skills, rules and history, one message each; the assertion stops the test before the indexing
  // below can run past the end.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[0].content.starts_with("## Available Skills\n")) << messages[0].content;
  EXPECT_NE(messages[0].content.find("- review: Reviews code."), std::string::npos);
  // Compared in full, so the header, the blank line, the rule heading with its title and the
  // untouched document are all fixed. The document's own `# Style` line stays in, below the
  // generated heading.
  EXPECT_EQ(messages[1].content,
            std::string(AgentRulePromptBuilder::header) + "\n\n### Project Rule: Style\n# Style\nUse tabs.");
  EXPECT_EQ(messages[2].content, "history");
  kernel.stop();
}

// Calls the static migration directly with two separate temporary roots: `support` plays the
// shared directory that holds the legacy file, `root` the one that holds the plugin's own data. No
// kernel or booted plugin is involved.
class AgentRulesMigrationTest : public ::testing::Test {
 protected:
  std::vector<std::string> pluginLines() {
    std::lock_guard lock(mutex);
    return lines;
  }

  fs::path support = test::makeTempDirectory("support");
  fs::path root = test::makeTempDirectory("root");
  kernel_core::PluginDataMigrationContext context{AgentRulesPlugin::pluginID, 6, root, {}};
  // Built from `root`, so it has to be declared after it. The `settings` folder in this path does
  // not exist at first, and the migration has to make it.
  fs::path target = root / AgentRulesPlugin::pluginID / "settings" / "AgentRules.plist";
  std::mutex mutex;
  std::vector<std::string> lines;
  // Unlike a filter on errors, this one keeps records of any level, because the tests count both
  // the success line and the failure line. As the last member it is detached before the mutex and
  // the lines go away.
  platform::log::SinkToken sink = platform::log::addSink([this](const platform::log::Record& record) {
    if (record.subsystem != AgentRulesPlugin::pluginID || record.category != "AgentRules") return;
    std::lock_guard lock(mutex);
    lines.push_back(record.text);
  });
};

TEST_F(AgentRulesMigrationTest, TheLegacyFileIsCopiedOnceAndNeverOverANewerOne) {
  AgentRulesPlugin::migrateSettings(context, std::nullopt);
  AgentRulesPlugin::migrateSettings(context, support);
  // Neither a missing support directory nor one without a legacy file may leave an empty settings
  // folder behind.
  EXPECT_FALSE(fs::exists(target.parent_path()));

  test::writeRule(support / "Kivo/PluginSettings", "AgentRules.plist", "legacy");
  AgentRulesPlugin::migrateSettings(context, support);
  EXPECT_EQ(test::readBytes(target), "legacy");
  // The source stays, so this is a copy and not a move.
  EXPECT_TRUE(fs::exists(support / "Kivo/PluginSettings/AgentRules.plist"));
  ASSERT_EQ(pluginLines().size(), 1u);
  EXPECT_NE(pluginLines()[0].find("Migrated Agent Rules settings from legacy shared directory"), std::string::npos);

  // The legacy file now differs from the migrated one. An existing target wins, so its content
  // stays `legacy` and no second line is logged.
  test::writeRule(support / "Kivo/PluginSettings", "AgentRules.plist", "changed");
  AgentRulesPlugin::migrateSettings(context, support);
  EXPECT_EQ(test::readBytes(target), "legacy");
  EXPECT_EQ(pluginLines().size(), 1u);
}

TEST_F(AgentRulesMigrationTest, AFailedCopyIsLoggedAndThrown) {
  test::writeRule(support / "Kivo/PluginSettings", "AgentRules.plist", "legacy");
  fs::create_directories(root / AgentRulesPlugin::pluginID);
  // A file where the settings folder belongs: the folder cannot be made.
  test::writeRule(root / AgentRulesPlugin::pluginID, "settings", "in the way");
  EXPECT_THROW(AgentRulesPlugin::migrateSettings(context, support), fs::filesystem_error);
  // The error from making the folder reaches the caller without a log line; the line is tied to
  // the copy step, which the second half of this test reaches.
  EXPECT_TRUE(pluginLines().empty());

  // A legacy entry that cannot be copied.
  fs::remove(root / AgentRulesPlugin::pluginID / "settings");
  fs::remove(support / "Kivo/PluginSettings/AgentRules.plist");
  // Puts a non-empty directory where the legacy file is expected. It passes an existence check but
  // cannot be copied as a file, so the failure comes from the copy itself.
  fs::create_directories(support / "Kivo/PluginSettings/AgentRules.plist/inside");
  EXPECT_THROW(AgentRulesPlugin::migrateSettings(context, support), fs::filesystem_error);
  ASSERT_EQ(pluginLines().size(), 1u);
  EXPECT_NE(pluginLines()[0].find("Migrate Agent Rules settings failed: "), std::string::npos);
  // The failed copy must leave no target, since an existing target would make a later migration
  // skip its work.
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace kivo::plugin_agent_rules
