// The plugin manager's view model over a fake kernel: which plugins it lists, how the search and
// the filters narrow them and where the selection goes, and the guarded single and bulk switches.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>

#include "FakePluginKernel.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::plugin_plugin_manager {
namespace {

using kernel_core::PluginEnablePolicy;
using testing::FakeCapability;
using testing::NoDocs;
using testing::plugin;

// main is declared first, so the actor exists while the model is built and is destroyed after it.
// The model is held by a shared_ptr that a test can reset to see what pending work does without
// it.
struct ViewModelTest : ::testing::Test {
  platform::async::ScopedMainActor main;
  std::shared_ptr<FakeCapability> kernel = std::make_shared<FakeCapability>();
  std::shared_ptr<PluginManagementViewModel> model = std::make_shared<PluginManagementViewModel>(kernel, std::make_shared<NoDocs>());

  // Reduces a list to its ids, so one comparison checks both which items are present and their
  // order.
  std::vector<std::string> ids(const std::vector<PluginManagementItem>& items) const {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id());
    return out;
  }
  // Drives started work to its end: 20 rounds of 100 ms move the actor's time by two seconds. Each
  // round drains what is ready before time moves on, and the last drain runs what the final
  // advance made due.
  void finish() {
    for (int i = 0; i < 20; ++i) {
      main.runUntilIdle();
      main.advance(std::chrono::milliseconds(100));
    }
    main.runUntilIdle();
  }
};

// The policy decides whether a plugin is listed. required, alwaysOn and disabled drop out, and the
// two "by default" policies stay, whatever their current state.
TEST_F(ViewModelTest, ListsOnlyConfigurablePluginsInKernelOrder) {
  kernel->list = {plugin("req", PluginEnablePolicy::required), plugin("b", PluginEnablePolicy::disabledByDefault, PluginCategory::editor),
                  plugin("on", PluginEnablePolicy::alwaysOn), plugin("a", PluginEnablePolicy::enabledByDefault, PluginCategory::core),
                  plugin("off", PluginEnablePolicy::disabled), plugin("c", PluginEnablePolicy::enabledByDefault)};
  kernel->enabled = {"req", "on", "a", "c"};
  model->refresh();
  EXPECT_EQ(ids(model->plugins()), (std::vector<std::string>{"b", "a", "c"}));
  // The kernel reports four enabled ids, but "req" and "on" are not listed, so the count is two.
  EXPECT_EQ(model->enabledCount(), 2u);
  // With no earlier selection the first listed plugin is taken, although "b" is not enabled.
  EXPECT_EQ(model->selectedPluginID(), "b");
  // Categories come in rank order, not list order: the plugins give editor, core, general. The
  // last one is what the helper assigns to "c" when no category is passed.
  EXPECT_EQ(model->availableCategories(), (std::vector<PluginCategory>{PluginCategory::core, PluginCategory::editor, PluginCategory::general}));

  // Only unswitchable plugins: nothing to list, count or select.
  kernel->list = {plugin("req", PluginEnablePolicy::required), plugin("on", PluginEnablePolicy::alwaysOn)};
  // The refresh must also drop the selected "b", which has left the list. "req" and "on" are still
  // in the enabled set, yet the count falls to zero.
  model->refresh();
  EXPECT_TRUE(model->plugins().empty());
  EXPECT_EQ(model->enabledCount(), 0u);
  EXPECT_TRUE(model->availableCategories().empty());
  EXPECT_FALSE(model->selectedPluginID());
  EXPECT_FALSE(model->selectedPlugin());
}

// Covers each criterion alone and combined, then the selection, which ensureSelection brings back
// in line with the filtered list.
TEST_F(ViewModelTest, SearchAndFiltersNarrowTheListAndTheSelectionFollows) {
  // "reads" occurs in two descriptions that belong to different categories, so adding a category
  // to that search can be seen to cut the result from two to one.
  kernel->list = {plugin("com.x.terminal", PluginEnablePolicy::enabledByDefault, PluginCategory::feature, "Terminal", "Runs shells"),
                  plugin("com.x.web", PluginEnablePolicy::disabledByDefault, PluginCategory::integration, "Web Fetch", "Reads pages"),
                  plugin("com.x.docx", PluginEnablePolicy::disabledByDefault, PluginCategory::feature, "Word", "Reads DOCX files")};
  kernel->enabled = {"com.x.terminal"};
  model->refresh();

  // One combination of the three criteria. An empty category means that plugins of any category
  // pass.
  struct Case {
    std::string search;
    std::optional<PluginCategory> category;
    PluginManagementFilter filter;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {" \n\t ", std::nullopt, PluginManagementFilter::all, {"com.x.terminal", "com.x.web", "com.x.docx"}},
      {"  TERMINAL \n", std::nullopt, PluginManagementFilter::all, {"com.x.terminal"}},  // name, any case, blanks trimmed
      {"x.web", std::nullopt, PluginManagementFilter::all, {"com.x.web"}},               // id
      {"reads", std::nullopt, PluginManagementFilter::all, {"com.x.web", "com.x.docx"}},  // description
      {"", PluginCategory::feature, PluginManagementFilter::all, {"com.x.terminal", "com.x.docx"}},
      {"", std::nullopt, PluginManagementFilter::enabled, {"com.x.terminal"}},
      {"reads", PluginCategory::feature, PluginManagementFilter::disabled, {"com.x.docx"}},
      {"nothing", std::nullopt, PluginManagementFilter::all, {}},
  };
  // Each round sets all three criteria, so no case inherits a value from the one before. The list
  // is read without another refresh, as the criteria work on what the model already holds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    model->setSearchText(c.search);
    model->setSelectedCategory(c.category);
    model->setStatusFilter(c.filter);
    EXPECT_EQ(ids(model->filteredPlugins()), c.expected);
  }

  // The selected, enabled plugin is hidden by "disabled": the selection moves to the first disabled one.
  model->setSearchText("");
  // The last table case left a search and no category behind; all three criteria are reset before
  // the selection is tested.
  model->setSelectedCategory(std::nullopt);
  model->setStatusFilter(PluginManagementFilter::all);
  model->select("com.x.terminal");
  model->setStatusFilter(PluginManagementFilter::disabled);
  // Under "disabled" the web and docx plugins remain, in kernel order, so the web plugin is the
  // first candidate.
  model->ensureSelection();
  EXPECT_EQ(model->selectedPluginID(), "com.x.web");

  // A filter that leaves nothing falls back to the first plugin of the whole list.
  model->setSearchText("nothing");
  // The status filter is still "disabled" here. The fallback ignores it as well as the search,
  // which is why the enabled terminal plugin can come back.
  model->ensureSelection();
  EXPECT_EQ(model->selectedPluginID(), "com.x.terminal");
  ASSERT_TRUE(model->selectedPlugin());

  // A hidden plugin may be selected; an unknown id changes nothing.
  model->select("com.x.docx");
  // The search "nothing" is still set, so selectedPlugin must look in the whole list, not in the
  // filtered one.
  EXPECT_EQ(model->selectedPlugin()->id(), "com.x.docx");
  model->select("com.x.unknown");
  EXPECT_EQ(model->selectedPluginID(), "com.x.docx");
}

TEST_F(ViewModelTest, WritingAnEqualValueAnnouncesNothing) {
  int changes = 0;
  // The counter is declared before the handle and therefore outlives it, as the callback writes to
  // it by reference.
  const auto handle = model->observeWillChange([&] { ++changes; });
  model->setSearchText("");
  model->setStatusFilter(PluginManagementFilter::all);
  model->refresh();  // an empty kernel: the empty list and no selection again
  EXPECT_EQ(changes, 0);
  // One real change brings exactly one announcement, so the count goes from 0 to 1.
  model->setSearchText("a");
  EXPECT_EQ(changes, 1);
}

TEST_F(ViewModelTest, ASwitchRunsOncePerPluginAtATimeAndShowsItsFailure) {
  kernel->list = {plugin("a", PluginEnablePolicy::disabledByDefault), plugin("b", PluginEnablePolicy::disabledByDefault)};
  model->refresh();

  // All three requests are made before the actor runs anything. The mark for "a" must therefore be
  // set inside setEnabled itself, or the second request would be queued too.
  model->setEnabled(true, "a");
  model->setEnabled(false, "a");  // ignored: "a" is switching
  model->setEnabled(true, "b");   // another plugin runs beside it
  EXPECT_TRUE(model->isUpdating("a"));
  main.runUntilIdle();
  // The fake logs "+" for switching on and "-" for switching off. There is no "-a", so the ignored
  // request was dropped rather than postponed.
  EXPECT_EQ(kernel->calls, (std::vector<std::string>{"+a", "+b"}));
  finish();
  EXPECT_FALSE(model->isUpdating("a"));
  EXPECT_EQ(model->enabledCount(), 2u);
  EXPECT_FALSE(model->errorMessage());

  kernel->failing = {"b"};
  model->setEnabled(false, "b");
  finish();
  EXPECT_EQ(model->errorMessage(), "b failed");
  // Index 1 is "b". The kernel refused, so the item keeps the state the kernel has, not the one
  // asked for.
  EXPECT_TRUE(model->plugins()[1].isEnabled);
  model->setEnabled(false, "a");
  finish();
  EXPECT_FALSE(model->errorMessage()) << "a success clears the message";
}

TEST_F(ViewModelTest, DisableAllWalksEveryEnabledPluginPastAFailureAndIgnoresASecondRequest) {
  // "d" is listed but off, and "core" is on but not switchable; neither may be touched by the bulk
  // switch.
  kernel->list = {plugin("a", PluginEnablePolicy::enabledByDefault), plugin("b", PluginEnablePolicy::enabledByDefault),
                  plugin("c", PluginEnablePolicy::enabledByDefault), plugin("d", PluginEnablePolicy::disabledByDefault),
                  plugin("core", PluginEnablePolicy::required)};
  kernel->enabled = {"a", "b", "c", "core"};
  kernel->failing = {"b"};
  model->refresh();

  model->disableAll();
  // The flag is up before the actor has run, which is what lets the second call be turned away.
  EXPECT_TRUE(model->isDisablingAll());
  model->disableAll();
  finish();
  EXPECT_EQ(kernel->calls, (std::vector<std::string>{"-a", "-b", "-c"}));
  // "b" stays on because its switch failed, and "core" because it was never asked.
  EXPECT_EQ(kernel->enabled, (std::set<std::string>{"b", "core"}));
  // "c" is switched off successfully after "b" fails, yet the message remains. Within a bulk run a
  // later success does not clear it, unlike with single switches.
  EXPECT_EQ(model->errorMessage(), "b failed");
  EXPECT_FALSE(model->isDisablingAll());
  EXPECT_EQ(model->enabledCount(), 1u);

  // Nothing enabled: no call, and the message goes.
  kernel->failing.clear();
  kernel->enabled = {"core"};
  model->refresh();
  // Forgets the three calls of the first run, so that an empty log proves the second run made
  // none.
  kernel->calls.clear();
  model->disableAll();
  finish();
  EXPECT_TRUE(kernel->calls.empty());
  EXPECT_FALSE(model->errorMessage());
}

TEST_F(ViewModelTest, ASwitchStartedAfterTheModelIsGoneDoesNothing) {
  kernel->list = {plugin("a", PluginEnablePolicy::disabledByDefault)};
  model->refresh();
  model->setEnabled(true, "a");
  // Drops the fixture's reference while the switch is still queued. If the queued work kept the
  // model alive, "+a" would be logged in finish.
  model.reset();
  finish();
  EXPECT_TRUE(kernel->calls.empty());
}

TEST(PluginCategoryPresentation, RanksPutTheTenCategoriesInTheirFixedOrder) {
  // The input is out of order, with general, which ranks last, at the front.
  std::vector<PluginCategory> all{PluginCategory::general, PluginCategory::design, PluginCategory::integration, PluginCategory::editor,
                                  PluginCategory::feature, PluginCategory::project, PluginCategory::system, PluginCategory::llm,
                                  PluginCategory::chat, PluginCategory::core};
  // std::sort is not stable, so the expected order is only certain if each category has a rank of
  // its own.
  std::sort(all.begin(), all.end(), [](auto a, auto b) { return sortRank(a) < sortRank(b); });
  std::vector<std::string_view> names;
  for (const auto category : all) names.push_back(displayName(category));
  EXPECT_EQ(names, (std::vector<std::string_view>{"核心", "聊天", "模型", "系统", "项目", "功能", "编辑器", "集成", "设计", "通用"}));
  EXPECT_EQ(systemImage(PluginCategory::general), "puzzlepiece.extension");
}

}  // namespace
}  // namespace kivo::plugin_plugin_manager
