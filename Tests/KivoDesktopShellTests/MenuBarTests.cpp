// The menu bar built from the plugins' command groups: menus by placement, check marks that follow
// the items' states and shortcuts, and clicks that always run what the registry holds now under the
// item's two ids; the same menus numbered for the desktop's global menu bar.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../KivoUICoreTests/NodeTree.hpp"
#include "KivoDesktopShell/DesktopManifest.hpp"
#include "KivoDesktopShell/HostGlobalMenu.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "KivoFactory/KernelBootstrapper.hpp"
#include "KivoDesktopShell/HostMenuBar.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderCommand/DefaultCommandProviding.hpp"

namespace kivo::kivo_desktop {
namespace {

using namespace provider_command;
using ui_core::MenuItem;

// Takes the items last so that a group reads from its ids to its contents; CommandMenuGroup itself
// wants them before the placement.
CommandMenuGroup group(std::string id, std::string name, CommandMenuPlacement placement, std::vector<CommandItem> items) {
  return CommandMenuGroup{std::move(id), std::move(name), std::move(items), placement};
}
// Gives the item a fixed state. A test whose state changes later has to build a CommandItem with a
// closure instead. Items made with `{}` as their action are never clicked in these tests.
CommandItem item(std::string id, std::string title, std::function<void()> action, CommandState state = CommandState::off,
                 std::optional<std::string> shortcut = std::nullopt, CommandModifiers modifiers = {}) {
  return CommandItem(std::move(id), std::move(title), std::move(shortcut), modifiers, state, std::move(action));
}
// Writes a divider as a dash, so that one comparison of lists checks the items, their order and
// the lines between them.
std::vector<std::string> titles(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& entry : items) out.push_back(entry.isDivider ? "—" : entry.title);
  return out;
}

// The application menu holds the plugins' items after Check for Updates..., then Settings..., then
// Quit; it and View show the items alone (no group names, no lines between groups, no marks). A
// top-level group has a menu of its own, an empty one too, with its items' marks.
TEST(MenuBar, PlacesTheGroupsAsTheDesktopsMenusDo) {
  // The placements are registered interleaved, top level, application, toolbar and again, so the
  // expected menus cannot come from the order of registration alone. Within one placement that
  // order does count: "About Plugins" comes before "Reload", and Debug before Empty.
  auto provider = std::make_shared<DefaultCommandProviding>();
  provider->registerGroup(group("top.debug", "Debug", CommandMenuPlacement::topLevelMenu,
                                {item("log", "Verbose Log", {}, CommandState::on, "L", {CommandModifiers::command, CommandModifiers::shift}),
                                 item("trace", "Trace", {}, CommandState::off)}));
  // Switched on, as "Show Toolbar" is too, so that the check for missing marks below has marks to
  // miss.
  provider->registerGroup(group("app.one", "One", CommandMenuPlacement::appMenu, {item("a", "About Plugins", {}, CommandState::on)}));
  provider->registerGroup(group("bar", "Bar", CommandMenuPlacement::toolbar, {item("t", "Show Toolbar", {}, CommandState::on)}));
  // Two shortcuts that must come to nothing: "ab" is not a single character, and "Bare" has a
  // modifier but no key.
  provider->registerGroup(group("app.two", "Two", CommandMenuPlacement::appMenu,
                                {item("b", "Reload", {}, CommandState::off, "ab"), item("c", "Bare", {}, CommandState::off, std::nullopt,
                                                                                     {CommandModifiers::command})}));
  provider->registerGroup(group("top.empty", "Empty", CommandMenuPlacement::topLevelMenu, {}));
  provider->registerGroup(group("bar.two", "Bar Two", CommandMenuPlacement::toolbar, {item("u", "Show Status", {})}));
  int updates = 0;
  int settings = 0;
  // The quit callback is left empty, yet Quit is still expected in the menu. It is therefore not
  // clicked below.
  const auto menus =
      buildHostMenus(provider, "Kivo", {.openSettings = [&] { ++settings; }, .checkForUpdates = [&] { ++updates; }, .quit = {}});
  std::vector<std::string> names;
  for (const auto& menu : menus) names.push_back(menu.title);
  EXPECT_EQ(names, (std::vector<std::string>{"Kivo", "View", "Debug", "Empty"}));
  // The checks below index by these positions: 0 is Check for Updates, 2 Reload, 3 Bare, 5
  // Settings and 7 Quit, with the dividers at 4 and 6. An entry added here shifts them all.
  EXPECT_EQ(titles(menus[0].items),
            (std::vector<std::string>{"Check for Updates...", "About Plugins", "Reload", "Bare", "—", "Settings...", "—", "Quit"}));
  EXPECT_EQ(titles(menus[1].items), (std::vector<std::string>{"Show Toolbar", "Show Status"}));
  for (const auto* menu : {&menus[0], &menus[1]})
    for (const auto& entry : menu->items) EXPECT_EQ(entry.symbol, "") << entry.title << ": no mark outside a group's own menu";
  EXPECT_EQ(menus[2].items[0].symbol, "checkmark");
  EXPECT_EQ(menus[2].items[1].symbol, "");
  EXPECT_TRUE(menus[3].items.empty());
  const auto& log = menus[2].items[0];
  ASSERT_TRUE(log.shortcut);
  // The group was registered with a capital "L". The key is the lower-case letter, and Shift is
  // there because the modifiers name it, not because of the capital.
  EXPECT_EQ(log.shortcut->key, ui_core::Key::character_(U'l'));
  EXPECT_EQ(log.shortcut->modifiers, ui_core::KeyModifier::command | ui_core::KeyModifier::shift);
  EXPECT_FALSE(menus[0].items[2].shortcut) << "two characters are no key";
  EXPECT_FALSE(menus[0].items[3].shortcut) << "modifiers without a key are no shortcut";
  ASSERT_TRUE(menus[0].items[5].shortcut);
  EXPECT_EQ(menus[0].items[5].shortcut->key, ui_core::Key::character_(U','));
  ASSERT_TRUE(menus[0].items[7].shortcut);
  EXPECT_EQ(menus[0].items[7].shortcut->key, ui_core::Key::character_(U'q'));
  // The actions are called directly, with no graph and no main actor, so they must reach the
  // callbacks at once.
  menus[0].items[5].action();
  menus[0].items[0].action();
  EXPECT_EQ(settings, 1);
  EXPECT_EQ(updates, 1);
  // Before the kernel is ready: the application menu alone.
  EXPECT_EQ(titles(buildHostMenus(nullptr, "Kivo", {.openSettings = [] {}, .checkForUpdates = {}, .quit = {}})[0].items),
            (std::vector<std::string>{"Settings...", "—", "Quit"}));
}

// The registry tells of no item turned on or off: the open menu's mark follows within a quarter of
// a second all the same, and nothing is announced while no state changes.
TEST(MenuBar, AMarkTurnedOnWithoutARegistryEventShowsInTheOpenMenu) {
  platform::async::ScopedMainActor main;
  auto provider = std::make_shared<DefaultCommandProviding>();
  bool verbose = false;
  // Built without the item() helper because the state has to be a closure that is asked again each
  // time. Changing `verbose` later touches neither the item nor the registry.
  provider->registerGroup(group("debug", "Debug", CommandMenuPlacement::topLevelMenu,
                                {CommandItem("log", "Verbose Log", std::nullopt, CommandModifiers(),
                                             [&verbose] { return verbose ? CommandState::on : CommandState::off; }, [] {})}));
  const auto model = HostCommandMenuModel::follow(provider);
  ui_core::ViewGraph graph(ui_core::AnyView(HostMenuBarView(model, "Kivo", {})));
  graph.layout({800, 26});
  const auto tree = graph.accessibilityTree();
  const ui_core::AccessibilityElement* debug = nullptr;
  // The bar is the tree's first child and the menus are its children. The pointer leads into
  // `tree`, which therefore stays in a variable.
  for (const auto& child : tree.children.front().children)
    if (child.label == "Debug") debug = &child;
  ASSERT_TRUE(debug) << tree.dump();
  // Opening goes through the main actor: the press is queued work until it has run, and the update
  // then presents the menu as a surface.
  ASSERT_TRUE(graph.activate(debug->node));
  main.runUntilIdle();
  graph.update();
  // Reads the surfaces anew on each call. A closed menu gives "no menu" and an open one with an
  // unmarked item gives "", so the first check cannot pass because the menu failed to open.
  auto shownMark = [&] {
    const auto surfaces = graph.presentedSurfaces();
    return surfaces.size() == 1 && surfaces[0].items.size() == 1 ? surfaces[0].items[0].symbol : std::string("no menu");
  };
  EXPECT_EQ(shownMark(), "");
  int announced = 0;
  // Added once the menu is open, so that whatever opening it announced is not counted.
  const auto counting = model->observeWillChange([&announced] { ++announced; });
  // Time is moved by hand, one whole interval, so the watch has looked at the states at least once
  // and found them unchanged.
  main.advance(HostCommandStateWatch::interval);
  EXPECT_EQ(announced, 0);
  // Nothing is told of this change. The watch's next look is what has to find it, within one more
  // interval.
  verbose = true;
  main.advance(HostCommandStateWatch::interval);
  graph.update();
  EXPECT_EQ(shownMark(), "checkmark");
  // One change makes one announcement: the count stays at 0 over the quiet interval and reaches 1
  // after the second.
  EXPECT_EQ(announced, 1);
}

TEST(MenuBar, AClickRunsTheItemRegisteredNowUnderItsGroupAndItemIds) {
  auto provider = std::make_shared<DefaultCommandProviding>();
  std::vector<std::string> ran;
  // Ids that a joined "group.item" key would confuse.
  provider->registerGroup(group("a", "A", CommandMenuPlacement::topLevelMenu, {item("b.c", "First", [&] { ran.push_back("a / b.c"); })}));
  // Joined with a dot, "a" and "b.c" give "a.b.c", and so do "a.b" and "c". A lookup by such a key
  // would run one action for both clicks, so the two ids must stay apart.
  provider->registerGroup(group("a.b", "AB", CommandMenuPlacement::topLevelMenu, {item("c", "Second", [&] { ran.push_back("a.b / c"); })}));
  // Built once and used to the end of the test. The later clicks go through these old items, which
  // shows that the action is looked up at the click and not stored when the menu is built.
  const auto menus = buildHostMenus(provider, "Kivo", {});
  // The application menu and the two groups. There is no View menu, since no group is placed in
  // the toolbar.
  ASSERT_EQ(menus.size(), 3u);
  menus[1].items[0].action();
  menus[2].items[0].action();
  EXPECT_EQ(ran, (std::vector<std::string>{"a / b.c", "a.b / c"}));
  // Registered again with a new action: the menu built before runs the new one.
  provider->registerGroup(group("a", "A", CommandMenuPlacement::topLevelMenu, {item("b.c", "First", [&] { ran.push_back("new"); })}));
  menus[1].items[0].action();
  EXPECT_EQ(ran.back(), "new");
  // A removed group's items do nothing, and the other group is untouched.
  provider->unregisterGroup("a");
  // Emptied so that the last comparison sees just the clicks made after the removal. The first of
  // them finds no group "a" and must do nothing, rather than run the action it had before.
  ran.clear();
  menus[1].items[0].action();
  menus[2].items[0].action();
  EXPECT_EQ(ran, (std::vector<std::string>{"a.b / c"}));
}

TEST(MenuBar, TheBarFollowsTheRegistryAndItsShortcutsWorkWithTheMenusClosed) {
  platform::async::ScopedMainActor main;
  auto provider = std::make_shared<DefaultCommandProviding>();
  // The model is followed while the registry is still empty, so the Tools menu can reach the bar
  // only as a later change.
  const auto model = HostCommandMenuModel::follow(provider);
  int quits = 0;
  ui_core::ViewGraph graph(ui_core::AnyView(HostMenuBarView(model, "Kivo", {.openSettings = {}, .checkForUpdates = {}, .quit = [&] { ++quits; }})));
  graph.layout({800, 26});
  EXPECT_FALSE(ui_core::testing::showsText(graph.root(), "Tools"));
  provider->registerGroup(group("tools", "Tools", CommandMenuPlacement::topLevelMenu, {item("x", "Run", [] {})}));
  // The registration reaches the view by way of the main actor, so it has to run before the graph
  // is laid out again.
  main.runUntilIdle();
  graph.layout({800, 26});
  EXPECT_TRUE(ui_core::testing::showsText(graph.root(), "Kivo"));
  EXPECT_TRUE(ui_core::testing::showsText(graph.root(), "Tools"));
  // No menu has been opened. The press returns at once whether a shortcut took it, and the count
  // is read after the main actor has run.
  EXPECT_TRUE(graph.keyPressed({ui_core::Key::character_(U'q'), ui_core::KeyModifier::command}));
  main.runUntilIdle();
  EXPECT_EQ(quits, 1);
  // No item has this shortcut, so the bar must report the key as not taken instead of swallowing
  // it.
  EXPECT_FALSE(graph.keyPressed({ui_core::Key::character_(U'w'), ui_core::KeyModifier::command}));
}

TEST(MenuBar, WithoutItsMenusOnlyTheShortcutsRemain) {
  platform::async::ScopedMainActor main;
  int quits = 0;
  // The final `false` hides the menus. The view stays in the graph, because it is what answers the
  // shortcuts.
  ui_core::ViewGraph graph(ui_core::AnyView(HostMenuBarView(HostCommandMenuModel::follow(std::make_shared<DefaultCommandProviding>()),
                                                            "Kivo", {.openSettings = {}, .checkForUpdates = {}, .quit = [&] { ++quits; }},
                                                            false)));
  graph.layout({800, 26});
  EXPECT_FALSE(ui_core::testing::showsText(graph.root(), "Kivo"));
  // Hidden means hidden from a screen reader as well: no empty bar may be left in the tree.
  EXPECT_TRUE(graph.accessibilityTree().children.empty());
  EXPECT_TRUE(graph.keyPressed({ui_core::Key::character_(U'q'), ui_core::KeyModifier::command}));
  main.runUntilIdle();
  EXPECT_EQ(quits, 1);
}

TEST(MenuBarFrame, BeforeTheKernelIsReadyTheApplicationMenuHasSettingsAndQuitWithTheirKeysShownOrNot) {
  for (const bool shows : {true, false}) {
    SCOPED_TRACE(shows ? "in the window" : "in the desktop's menu bar");
    platform::async::ScopedMainActor main;
    // The test never calls boot() on it, so the frame is drawn without a ready kernel's commands.
    const auto bootstrapper = std::make_shared<kivo_factory::KernelBootstrapper>(kivo_factory::HostManifest{});
    const auto state = HostKernelState::follow(bootstrapper);
    int settings = 0, quits = 0;
    // The frame holds a plain pointer to the workbench, so the workbench is declared before the
    // graph and outlives it.
    DesktopWorkbench workbench("Kivo", {.openSettings = [&] { ++settings; }, .checkForUpdates = {}, .quit = [&] { ++quits; }});
    workbench.setShowsMenuBar(shows);
    ui_core::ViewGraph graph(ui_core::AnyView(HostMenuBarFrame{state, &workbench, ui_core::Text("Starting")}));
    graph.layout({800, 600});
    EXPECT_TRUE(ui_core::testing::showsText(graph.root(), "Starting"));
    EXPECT_EQ(ui_core::testing::showsText(graph.root(), "Kivo"), shows);
    // The presses are expected to work in both runs. With the menus drawn elsewhere, the window
    // still has to answer the keys itself.
    EXPECT_TRUE(graph.keyPressed({ui_core::Key::character_(U','), ui_core::KeyModifier::command}));
    EXPECT_TRUE(graph.keyPressed({ui_core::Key::character_(U'q'), ui_core::KeyModifier::command}));
    main.runUntilIdle();
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(quits, 1);
  }
}

// An entry's id is its index in items(): the nameless root is 0, Kivo 1 with its entries 2 to 4,
// Debug 5 with its item 6, and Empty 7. Settings and the update check are absent because their
// callbacks are empty, which leaves a single separator.
TEST(GlobalMenu, NumbersTheMenusDepthFirstWithTheirSeparatorsMarksAndShortcuts) {
  auto provider = std::make_shared<DefaultCommandProviding>();
  std::vector<std::string> ran;
  provider->registerGroup(group("debug", "Debug", CommandMenuPlacement::topLevelMenu,
                                {item("log", "Verbose Log", [&] { ran.push_back("log"); }, CommandState::on, "L",
                                      {CommandModifiers::command, CommandModifiers::shift})}));
  provider->registerGroup(group("app", "App", CommandMenuPlacement::appMenu, {item("about", "About Plugins", {}, CommandState::on)}));
  provider->registerGroup(group("empty", "Empty", CommandMenuPlacement::topLevelMenu, {}));
  int quits = 0;
  // The menus are a temporary that is gone after this statement, so the layout has to keep the
  // actions that activate() runs below.
  const auto layout =
      HostGlobalMenuLayout::make(buildHostMenus(provider, "Kivo", {.openSettings = {}, .checkForUpdates = {}, .quit = [&] { ++quits; }}));
  std::vector<std::string> labels;
  for (const auto& entry : layout.items()) labels.push_back(entry.isSeparator ? "—" : entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"", "Kivo", "About Plugins", "—", "Quit", "Debug", "Verbose Log", "Empty"}));
  // The gaps show the depth-first order: all of a menu's entries are numbered before the next
  // menu. The separator takes a number too, 3 in the list below.
  EXPECT_EQ(layout.items()[0].children, (std::vector<int>{1, 5, 7}));
  EXPECT_EQ(layout.items()[1].children, (std::vector<int>{2, 3, 4}));
  // The bar's menus are menus, the empty one too; their items are not.
  for (int id : {1, 5, 7}) EXPECT_TRUE(layout.items()[std::size_t(id)].isMenu) << id;
  EXPECT_TRUE(layout.items()[7].children.empty());
  EXPECT_FALSE(layout.items()[6].isMenu);
  // The command modifier is spelled "Control" here. Modifiers come before the key, Control before
  // Shift, and the key is in lower case although "L" was registered.
  EXPECT_EQ(layout.items()[4].shortcut, (std::vector<std::string>{"Control", "q"}));
  EXPECT_EQ(layout.items()[6].shortcut, (std::vector<std::string>{"Control", "Shift", "l"}));
  EXPECT_TRUE(layout.items()[6].isChecked);
  EXPECT_FALSE(layout.items()[2].isChecked) << "the application menu shows no marks";

  EXPECT_TRUE(layout.activate(6));
  EXPECT_TRUE(layout.activate(4));
  EXPECT_EQ(ran, (std::vector<std::string>{"log"}));
  EXPECT_EQ(quits, 1);
  // The root, a separator, a number past the end and a negative one: each must be refused with
  // false, as ids come in as plain integers and are not known to be in range.
  for (int id : {0, 3, 99, -1}) EXPECT_FALSE(layout.activate(id)) << id;
}

}  // namespace
}  // namespace kivo::kivo_desktop
