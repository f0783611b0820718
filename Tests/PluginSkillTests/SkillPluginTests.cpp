// The skill plugin in a kernel with the real default services: what a boot registers, a second
// boot, a boot without the project service, and shutdown.
#include <gtest/gtest.h>

#include <mutex>

#include "KernelCore/KernelCoreContainer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Log/LogSink.hpp"
#include "PluginSkill/SkillChatToolbar.hpp"
#include "PluginSkill/SkillInjection.hpp"
#include "PluginSkill/SkillPlugin.hpp"
#include "PluginSkill/SkillRuntime.hpp"
#include "PluginSkill/SkillSettings.hpp"
#include "PluginSkill/SkillSources.hpp"
#include "PluginSkillTests/PluginHostServices.hpp"

namespace kivo::plugin_skill {
namespace {

using Names = std::vector<std::string>;

// Boots the plugin against a kernel and host services and collects what the plugin logs. The
// kernel and host are declared before the plugin, so they outlive it.
class SkillPluginTest : public ::testing::Test {
 protected:
  // Counts what is sent for a fresh random conversation without any history, so each message
  // counted was added by a hook.
  std::size_t systemMessages() { return host.sent(mainActor, platform::foundation::UUID::random()).size(); }
  // Returns a copy taken under the lock, so a test can read it freely, but it does not grow with
  // later log records.
  Names pluginLines() {
    std::lock_guard lock(mutex);
    return lines;
  }

  platform::async::ScopedMainActor mainActor;
  kernel_core::KernelCoreContainer kernel;
  test::PluginHostServices host;
  SkillPlugin plugin;
  std::mutex mutex;
  Names lines;
  // Declared last because the callback uses the mutex and the lines: both exist before the sink is
  // added, and the token is destroyed before them.
  platform::log::SinkToken sink = platform::log::addSink([this](const platform::log::Record& record) {
    if (record.subsystem != "com.vorlane.kivo.plugin.skill" || record.category != "Skill") return;
    std::lock_guard lock(mutex);
    lines.push_back(record.text);
  });
};

TEST_F(SkillPluginTest, ABootRegistersEachContributionOnceEvenWhenRepeated) {
  EXPECT_EQ(plugin.id(), "com.vorlane.kivo.plugin.skill");
  EXPECT_EQ(plugin.order(), 51);
  EXPECT_EQ(plugin.metadata().name, "Skill");
  EXPECT_EQ(plugin.metadata().category, kernel_core::PluginCategory::core);
  host.registerIn(kernel);
  // Gives the registry a skill that does not come from the plugin. The injected list is thus never
  // empty, and the contributor count of 2 below is this one plus the built-in one.
  host.skills->registerContributor(std::make_shared<StaticSkillContributor>(
      "other", std::vector<SkillMetadata>{SkillMetadata::make(std::nullopt, "other", "Other", "From elsewhere.")}));

  for (int boot = 0; boot < 2; ++boot) {
    SCOPED_TRACE(boot);
    // Null on the first pass. On the second it is the toolbar of the earlier boot, which must be
    // replaced and must no longer report a project.
    const auto previousToolbar = plugin.toolbarViewModel();
    plugin.onBoot(kernel);
    // Lets work that the boot queued on the main actor finish before the results are checked.
    mainActor.runUntilIdle();
    if (previousToolbar) {
      EXPECT_NE(plugin.toolbarViewModel(), previousToolbar);
      EXPECT_EQ(previousToolbar->currentProjectPath(), std::nullopt);
    }
    EXPECT_TRUE(host.skills->hasContributor("com.vorlane.kivo.plugin.skill.builtin"));
    EXPECT_EQ(host.skills->contributors().size(), 2u);
    EXPECT_EQ(systemMessages(), 1u);
    // Compares the whole list, so a second boot that added tools again, or changed their order,
    // would fail here.
    EXPECT_EQ(host.toolNames(),
              (Names{"com.vorlane.kivo.plugin.skill:list_skills", "com.vorlane.kivo.plugin.skill:read_skill",
                     "com.vorlane.kivo.plugin.skill:create_skill", "com.vorlane.kivo.plugin.skill:update_skill",
                     "com.vorlane.kivo.plugin.skill:delete_skill"}));
    EXPECT_EQ(host.entries("com.vorlane.kivo.plugin.skill.settings"), 1u);
    EXPECT_EQ(host.barItems("com.vorlane.kivo.plugin.skill.toolbar"), 1u);
  }
  const auto entry = host.settings->entries().front();
  EXPECT_EQ(entry.systemImage, "sparkles");
  EXPECT_EQ(entry.order, 51);
  const auto& item = host.chatSection->barItems().front();
  EXPECT_EQ(item.order, 51);
  EXPECT_EQ(item.placement, provider_chat_section::ChatSectionBarPlacement::toolbarTrailing);
  EXPECT_TRUE(item.makeView());
  // With all services registered, even two boots log nothing; the lines in the next test come from
  // missing services.
  EXPECT_TRUE(pluginLines().empty());

  plugin.onShutdown(kernel);
  EXPECT_FALSE(host.skills->hasContributor("com.vorlane.kivo.plugin.skill.builtin"));
  EXPECT_TRUE(host.toolNames().empty());
  // Nothing here removes the "other" skill, so the count falls to 0 because the hook itself is
  // gone.
  EXPECT_EQ(systemMessages(), 0u);
  EXPECT_EQ(host.entries("com.vorlane.kivo.plugin.skill.settings"), 0u);
  EXPECT_EQ(host.barItems("com.vorlane.kivo.plugin.skill.toolbar"), 0u);
  EXPECT_EQ(plugin.toolbarViewModel(), nullptr);
  // The provider is static and would otherwise carry over into later tests in the same process.
  EXPECT_EQ(SkillRuntime::projectProvider, nullptr);
}

TEST_F(SkillPluginTest, MissingServicesLeaveOutWhatNeedsThem) {
  host.registerIn(kernel, false);
  plugin.onBoot(kernel);
  const auto lines = pluginLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ProjectProviding not registered; skill settings shows no projects"), std::string::npos);
  EXPECT_EQ(SkillRuntime::currentProjectPath(), std::nullopt);
  EXPECT_NE(plugin.skillInjectionHook(), nullptr);
  EXPECT_EQ(plugin.registeredTools().size(), 5u);
  EXPECT_EQ(host.barItems("com.vorlane.kivo.plugin.skill.toolbar"), 1u);
  // SkillRuntime is shared by all plugin objects, so this one is shut down before another boots.
  plugin.onShutdown(kernel);

  kernel_core::KernelCoreContainer bare;
  SkillPlugin alone;
  alone.onBoot(bare);
  const auto more = pluginLines();
  // One line from the first boot plus two from the boot without services; neither the tools nor
  // the shutdown added any.
  ASSERT_EQ(more.size(), 3u);
  EXPECT_NE(more[2].find("SkillProviding not registered; degraded to project-level skills only"), std::string::npos);
  EXPECT_EQ(alone.skillInjectionHook(), nullptr);
  alone.onShutdown(bare);
}

}  // namespace
}  // namespace kivo::plugin_skill
