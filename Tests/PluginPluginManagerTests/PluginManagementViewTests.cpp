// The plugin manager page as a node tree: when the search field shows, the disable-all button's
// states, the error banner, the chips, the rows and the detail pane with its switch.

#include <gtest/gtest.h>

#include <functional>

#include "FakePluginKernel.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "PluginPluginManager/PluginManagementViews.hpp"

namespace kivo::plugin_plugin_manager {
namespace {

using namespace ui_core;
using kernel_core::PluginEnablePolicy;
using kernel_core::PluginStage;
using testing::FakeCapability;
using testing::NoDocs;
using testing::plugin;
using ui_core::testing::GraphHarness;
using ui_core::testing::showsText;

// Searches depth first and tests a parent before its children, so the first match in tree order
// wins. The result points into the tree passed in, and is null when nothing matches.
const AccessibilityElement* findElement(const AccessibilityElement& root, const std::function<bool(const AccessibilityElement&)>& match) {
  if (match(root)) return &root;
  for (const auto& child : root.children)
    if (const auto* found = findElement(child, match)) return found;
  return nullptr;
}

// The fixture owns no main actor; actor time is moved through the harness that a test builds.
// Changes to the kernel need model->refresh and then a harness refresh before the page shows them.
struct PageTest : ::testing::Test {
  std::shared_ptr<FakeCapability> kernel = std::make_shared<FakeCapability>();
  std::shared_ptr<PluginManagementViewModel> model = std::make_shared<PluginManagementViewModel>(kernel, std::make_shared<NoDocs>());

  // Appends plugins p0, p1 and so on, with even numbers in core and odd ones in editor.
  // addPlugins(3, 2) gives three plugins with p0 and p1 enabled. It does not clear the list, so a
  // test that calls it again does that first.
  void addPlugins(int count, int enabled) {
    for (int i = 0; i < count; ++i) {
      const std::string id = "p" + std::to_string(i);
      // The policy does not set the state: a plugin counts as enabled only through
      // kernel->enabled. p0 gets no description.
      kernel->list.push_back(plugin(id, PluginEnablePolicy::enabledByDefault, i % 2 ? PluginCategory::editor : PluginCategory::core,
                                    "Plugin " + std::to_string(i), i == 0 ? "" : "Does thing " + std::to_string(i)));
      if (i < enabled) kernel->enabled.insert(id);
    }
  }
  // Finds a button by its exact label. A disabled button is found too, so a test can check
  // isEnabled on it; an empty result means no such button is on the page.
  std::optional<AccessibilityElement> pressable(GraphHarness& harness, const std::string& label) {
    const auto tree = harness.graph.accessibilityTree();
    const auto* found = findElement(tree, [&](const AccessibilityElement& e) { return e.canPress && e.label == label; });
    // Copies the element out, because found points into the local tree, which ends with this
    // function.
    return found ? std::optional(*found) : std::nullopt;
  }
  // Moves actor time by one second in ten steps and refreshes after each, so the page follows the
  // model's state as the switches complete.
  void finish(GraphHarness& harness) {
    for (int i = 0; i < 10; ++i) {
      harness.main.advance(std::chrono::milliseconds(100));
      harness.refresh();
    }
  }
};

TEST_F(PageTest, TheSearchFieldShowsFromTenPluginsOnAndAnEarlierSearchKeepsFiltering) {
  // 9 and 10 are the two sides of the limit: the field is absent at nine plugins and present at
  // ten.
  for (const int count : {9, 10}) {
    SCOPED_TRACE(count);
    kernel->list.clear();
    addPlugins(count, 0);
    model->refresh();
    // A new page is built for each count, inside the loop, so the second round does not start from
    // the first one's nodes.
    GraphHarness harness(AnyView(PluginManagementView{model}), {1000, 700});
    harness.refresh();
    EXPECT_EQ(harness.graph.findByIdentifier("plugins.search") != nullptr, count >= 10);
    EXPECT_TRUE(showsText(harness.graph.root(), std::to_string(count) + " 个插件"));
  }
  kernel->list.clear();
  addPlugins(9, 0);
  // With nine plugins there is no field to clear this text in, yet it must still narrow the rows.
  model->setSearchText("Plugin 3");
  model->refresh();
  GraphHarness harness(AnyView(PluginManagementView{model}), {1000, 700});
  harness.refresh();
  // The missing "Plugin 4" proves the filtering; the check after it proves that the list is not
  // simply empty.
  EXPECT_FALSE(showsText(harness.graph.root(), "Plugin 4"));
  EXPECT_TRUE(showsText(harness.graph.root(), "Plugin 3"));
}

TEST_F(PageTest, DisableAllIsOffWithNothingEnabledAndReadsStoppingWhileItRuns) {
  addPlugins(3, 0);
  model->refresh();
  GraphHarness harness(AnyView(PluginManagementView{model}), {1000, 700});
  harness.refresh();
  // The button stays on the page and pressable by kind when nothing is enabled; what changes is
  // isEnabled.
  ASSERT_TRUE(pressable(harness, "停用所有"));
  EXPECT_FALSE(pressable(harness, "停用所有")->isEnabled);

  kernel->enabled = {"p0", "p1"};
  // The enabled set was changed behind the model's back, so the model has to read it again before
  // the page can.
  model->refresh();
  harness.refresh();
  EXPECT_TRUE(showsText(harness.graph.root(), "2 已启用"));
  const auto button = pressable(harness, "停用所有");
  ASSERT_TRUE(button && button->isEnabled);
  harness.graph.activate(button->node);
  // Refreshes without advancing time, which shows the page in the middle of the run. The button
  // has then changed its label and is disabled, so a second press cannot start another run.
  harness.refresh();
  ASSERT_TRUE(pressable(harness, "停用中…"));
  EXPECT_FALSE(pressable(harness, "停用中…")->isEnabled);
  // Lets both switches complete. With nothing left enabled the button returns to its first label
  // but stays off.
  finish(harness);
  EXPECT_TRUE(showsText(harness.graph.root(), "0 已启用"));
  EXPECT_FALSE(pressable(harness, "停用所有")->isEnabled);
}

TEST_F(PageTest, AFailedSwitchShowsItsTextUntilGotItAndTheSwitchWaitsForTheModel) {
  addPlugins(2, 0);
  kernel->failing = {"p0"};
  model->refresh();
  GraphHarness harness(AnyView(PluginManagementView{model}), {1000, 700});
  harness.refresh();
  // The tree is kept in a local because toggle points into it and is used further down.
  const auto tree = harness.graph.accessibilityTree();
  // The first toggle in tree order is the detail pane's switch. p0 is first in the list and
  // therefore selected, and it is also the one set to fail.
  const auto* toggle = findElement(tree, [](const AccessibilityElement& e) { return e.role == AccessibilityRole::toggle; });
  ASSERT_TRUE(toggle) << tree.dump();
  EXPECT_EQ(toggle->value, "off");
  harness.graph.activate(toggle->node);
  // No time has passed since the click, so this is the page while the switch is still running.
  harness.refresh();
  const auto busy = findElement(harness.graph.accessibilityTree(), [](const AccessibilityElement& e) { return e.role == AccessibilityRole::toggle; });
  EXPECT_FALSE(busy->isEnabled) << "disabled while switching";
  EXPECT_EQ(busy->value, "off") << "the switch shows the list, not the click";
  finish(harness);
  EXPECT_TRUE(showsText(harness.graph.root(), "p0 failed"));
  const auto gotIt = pressable(harness, "知道了");
  ASSERT_TRUE(gotIt);
  EXPECT_TRUE(harness.graph.activate(gotIt->node)) << harness.graph.accessibilityTree().dump();
  harness.refresh();
  // The model drops the message at once, while its text is checked only after the view clock has
  // moved, since the banner needs time to leave.
  EXPECT_FALSE(model->errorMessage());
  harness.clock->advance(2);  // the banner's way out
  harness.graph.tick();
  harness.refresh();
  EXPECT_FALSE(showsText(harness.graph.root(), "p0 failed"));
}

TEST_F(PageTest, ChipsFollowTheRanksAndRowsShowTheIdWithoutADescription) {
  // The plugins stand in the reverse of their rank order, so chips in list order would not pass.
  kernel->list = {plugin("g", PluginEnablePolicy::enabledByDefault, PluginCategory::general, "General one"),
                  plugin("e", PluginEnablePolicy::enabledByDefault, PluginCategory::editor, "Editor one", "Edits"),
                  plugin("c", PluginEnablePolicy::disabledByDefault, PluginCategory::core, "Core one", "", PluginStage::preview)};
  model->refresh();
  GraphHarness harness(AnyView(PluginManagementView{model}), {1000, 700});
  harness.refresh();
  // Reads the texts of the chip row alone; category names shown elsewhere on the page do not
  // count.
  const auto chips = ui_core::testing::textsBelow(harness.find("plugins.categories"));
  EXPECT_EQ(chips, (std::vector<std::string>{"全部", "核心", "编辑器", "通用"}));
  EXPECT_TRUE(showsText(harness.graph.root(), "g")) << "the id stands in for an empty description";
  // Counts texts that equal the given one exactly, as the same stage name appears in several
  // places.
  const auto count = [&](const std::string& text) {
    const auto texts = ui_core::testing::textsBelow(harness.graph.root());
    return std::count(texts.begin(), texts.end(), text);
  };
  // The about page names the stage twice (chip, card); the header tags it only when it is not stable.
  EXPECT_EQ(count("稳定"), 2);
  // "c" is a preview plugin, so the header tag joins the chip and the card, giving three instead
  // of two.
  model->select("c");
  harness.refresh();
  EXPECT_EQ(count("预览"), 3);

  // A chip stays while its plugins are hidden by the search.
  model->setSearchText("Edits");
  harness.refresh();
  // The search leaves only the editor plugin, but the row keeps "全部" and the three categories.
  EXPECT_EQ(ui_core::testing::textsBelow(harness.find("plugins.categories")).size(), 4u);
}

TEST_F(PageTest, NoSwitchablePluginShowsZeroCountsAndBothEmptyStates) {
  // The kernel does have a plugin, but its policy keeps it out of the list, so the page counts
  // zero rather than one.
  kernel->list = {plugin("core", PluginEnablePolicy::required)};
  model->refresh();
  GraphHarness harness(AnyView(PluginManagementView{model}), {1000, 700});
  harness.refresh();
  EXPECT_TRUE(showsText(harness.graph.root(), "0 个插件"));
  EXPECT_TRUE(showsText(harness.graph.root(), "0 已启用"));
  EXPECT_TRUE(showsText(harness.graph.root(), "未找到插件"));
  EXPECT_TRUE(showsText(harness.graph.root(), "选择一个插件"));
}

TEST(PluginLabels, StageAndPolicyTexts) {
  EXPECT_EQ(stageLabel(PluginStage::deprecated), "已弃用");
  struct Case {
    PluginEnablePolicy policy;
    bool enabled;
    const char* label;
  };
  // The first two cases and the last pass a flag that contradicts the policy, and the policy
  // decides the label. In the two "by default" cases the flag decides, against the default the
  // policy names.
  for (const Case& c : {Case{PluginEnablePolicy::required, false, "始终启用"}, Case{PluginEnablePolicy::alwaysOn, false, "始终启用"},
                        Case{PluginEnablePolicy::disabledByDefault, true, "已启用"}, Case{PluginEnablePolicy::enabledByDefault, false, "已禁用"},
                        Case{PluginEnablePolicy::disabled, true, "已停用"}})
    EXPECT_EQ(policyLabel(c.policy, c.enabled), c.label);
}

TEST(PluginDefaultAbout, ShowsPermissionsOnlyWhenThereAreAndATaglineForNoDescription) {
  // This test has no fixture, so it sets up its own main actor before the first harness.
  platform::async::ScopedMainActor main;
  PluginMetadata bare("x", std::string("X"), "", "2.1", PluginCategory::chat, PluginStage::stable, PluginEnablePolicy::alwaysOn, {});
  GraphHarness plain(AnyView(PluginDefaultAboutView{bare, false}), {800, 800});
  plain.refresh();
  EXPECT_TRUE(showsText(plain.graph.root(), "插件作者未提供详情视图。"));
  EXPECT_TRUE(showsText(plain.graph.root(), "稳定"));
  EXPECT_TRUE(showsText(plain.graph.root(), "始终启用"));
  EXPECT_FALSE(showsText(plain.graph.root(), "权限"));

  PluginMetadata asking = bare;
  // "net" comes before "fs", the opposite of alphabetical order, so the page must keep the order
  // in which the plugin lists its permissions.
  asking.permissions = {{"net", "fetches pages"}, {"fs", "reads files"}};
  GraphHarness withPermissions(AnyView(PluginDefaultAboutView{asking, false}), {800, 800});
  withPermissions.refresh();
  const auto texts = ui_core::testing::textsBelow(withPermissions.graph.root());
  const auto net = std::find(texts.begin(), texts.end(), "net: fetches pages");
  const auto fs = std::find(texts.begin(), texts.end(), "fs: reads files");
  // Both searches must have succeeded before the positions are compared; an end iterator would
  // make the order meaningless.
  ASSERT_NE(net, texts.end());
  ASSERT_NE(fs, texts.end());
  EXPECT_LT(net, fs);
}

}  // namespace
}  // namespace kivo::plugin_plugin_manager
