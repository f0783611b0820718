// The terminal's views over real shells: the bottom-panel tab, the tab strip and session stack of
// the main view, and a shell that sees the size its view is given and draws what it prints.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KitTerminalCore/TerminalSessionViews.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderPanelBottom/PanelBottomProvider.hpp"
#include "Support/AwaitTask.hpp"
#include "TerminalPlugin/TerminalDocsPages.hpp"
#include "TerminalPlugin/TerminalMainView.hpp"
#include "TerminalPlugin/TerminalPlugin.hpp"

namespace kivo::terminal_plugin {
namespace {

using kit_terminal_core::KivoTerminalView;
using kit_terminal_core::TerminalTabsViewModel;
using provider_panel_bottom::PanelBottomProvider;
using provider_panel_bottom::PanelBottomProviding;
namespace ui = ui_core;

// Evaluates and lays out until the main actor and the shells have nothing more for the view, or
// `done` holds (false when the guard runs out; a guard against hangs, not a timing assertion).
bool settle(platform::async::ScopedMainActor& main, ui::ViewGraph& graph, ui::Size size,
            const std::function<bool()>& done = [] { return false; }) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    main.runUntilIdle();
    graph.update();
    graph.layout(size);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void collect(const ui::Node& node, ui::AccessibilityRole role, std::vector<const ui::Node*>& out) {
  if (node.accessibility.role == role) out.push_back(&node);
  for (const auto& child : node.children) collect(*child, role, out);
}

std::vector<const ui::Node*> withRole(const ui::ViewGraph& graph, ui::AccessibilityRole role) {
  std::vector<const ui::Node*> nodes;
  collect(graph.root(), role, nodes);
  return nodes;
}

void type(ui::ViewGraph& graph, const std::string& text) {
  for (char c : text) {
    if (c == '\r')
      graph.keyPressed({ui::Key::returnKey()});
    else
      graph.keyPressed({ui::Key::character_(static_cast<char32_t>(c)), ui::KeyModifier::none, std::string(1, c)});
  }
}

TEST(TerminalPanelTab, IsRegisteredOnceWithAPanelAndRemovedAtShutdown) {
  platform::async::ScopedMainActor main;
  kernel_core::KernelCoreContainer kernel;
  TerminalPlugin lonely;
  lonely.onBoot(kernel);  // no panel: nothing to register, nothing fails
  lonely.onShutdown(kernel);

  auto panel = std::make_shared<PanelBottomProvider>(nullptr, nullptr);
  kernel.registerProvider<PanelBottomProviding>(panel);
  TerminalPlugin plugin;
  plugin.onBoot(kernel);
  test::await(main, plugin.onStart(kernel));
  ASSERT_EQ(panel->items().size(), 1u);
  const auto& tab = panel->items()[0];
  EXPECT_EQ(tab.id, "com.vorlane.kivo.plugin.terminal.terminal");
  EXPECT_EQ(tab.title, "Terminal");
  EXPECT_EQ(tab.systemImage, "terminal");
  EXPECT_EQ(tab.order, 279);
  EXPECT_EQ(tab.ownerPluginID, TerminalPlugin::pluginID);
  ASSERT_TRUE(tab.viewProvider);
  EXPECT_NE(tab.viewProvider().as<TerminalV2BottomPanelView>(), nullptr);
  plugin.onShutdown(kernel);
  EXPECT_TRUE(panel->items().empty());
}

TEST(TerminalMainView, ResolvesTheProjectPathFixedFirstAndBlankAsNone) {
  struct Project final : TerminalProjectCapability {
    std::optional<std::string> path;
    std::optional<std::string> currentProjectPath() const override { return path; }
  };
  auto project = std::make_shared<Project>();
  project->path = "/work/project";
  auto model = std::make_shared<TerminalTabsViewModel>([] { return std::string("xcode-dark"); });
  struct Case {
    TerminalMainView view;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {TerminalMainView::withProjectPath(std::nullopt, model), std::nullopt},
      {TerminalMainView::withProjectPath(" /a b ", model), " /a b "},
      {TerminalMainView::withProjectPath(" \n\t", model), std::nullopt},
      {TerminalMainView::withProjectProvider(project, model), "/work/project"},
      {TerminalMainView{project, std::string("  "), model}, std::nullopt},  // the fixed path wins before trimming
  };
  for (const Case& c : cases) EXPECT_EQ(c.view.resolvedProjectPath(), c.expected);
}

TEST(TerminalMainView, ShowsOneTabPerSessionAndTheEmptyTextWithoutSessions) {
  platform::async::ScopedMainActor main;
  auto model = std::make_shared<TerminalTabsViewModel>([] { return std::string("xcode-dark"); });
  ui::ViewGraph graph(ui::AnyView(TerminalMainView::withProjectPath(std::nullopt, model)));
  const ui::Size size{700, 300};
  ASSERT_TRUE(settle(main, graph, size, [&] { return model->sessions().size() == 1; }));  // opened on appearance
  model->addSession(std::nullopt);
  model->addSession(std::nullopt);
  ASSERT_TRUE(settle(main, graph, size, [&] { return withRole(graph, ui::AccessibilityRole::tab).size() == 3; }));
  const auto tabs = withRole(graph, ui::AccessibilityRole::tab);
  EXPECT_FALSE(tabs[0]->accessibility.isSelected);
  EXPECT_TRUE(tabs[2]->accessibility.isSelected);  // the newest is selected
  // Only the selected session's terminal takes the pointer, is seen by a screen reader and is a
  // stop of Tab's walk.
  const auto terminals = withRole(graph, ui::AccessibilityRole::textField);
  ASSERT_EQ(terminals.size(), 3u);
  const std::string tree = graph.accessibilityTree().dump();
  std::size_t shown = 0;
  for (auto at = tree.find("textField"); at != std::string::npos; at = tree.find("textField", at + 1)) ++shown;
  EXPECT_EQ(shown, 1u) << tree;
  std::set<const ui::Node*> focusedTerminals;
  for (int i = 0; i < 12; ++i) {
    graph.moveFocus();
    for (const auto* terminal : terminals)
      for (const ui::Node* n = graph.focusedNode(); n; n = n->parent)
        if (n == terminal) focusedTerminals.insert(terminal);
  }
  EXPECT_EQ(focusedTerminals, (std::set<const ui::Node*>{terminals[2]}));

  model->closeAllSessions();
  ASSERT_TRUE(settle(main, graph, size, [&] { return graph.dump().find("No open terminals") != std::string::npos; }));
  EXPECT_TRUE(withRole(graph, ui::AccessibilityRole::tab).empty());
}

// The tab keys of the desktop's terminals work while the shell has the keyboard, and the about page
// names those keys.
TEST(TerminalMainView, CtrlShiftTOpensCtrlShiftWClosesAndAltNSelectsATabAsTheAboutPageSays) {
  platform::async::ScopedMainActor main;
  auto model = std::make_shared<TerminalTabsViewModel>([] { return std::string("xcode-dark"); });
  ui::ViewGraph graph(ui::AnyView(TerminalMainView::withProjectPath(std::nullopt, model)));
  const ui::Size size{700, 300};
  ASSERT_TRUE(settle(main, graph, size, [&] { return model->sessions().size() == 1; }));
  const auto terminal = withRole(graph, ui::AccessibilityRole::textField);
  ASSERT_EQ(terminal.size(), 1u);
  const ui::Point inside{terminal[0]->frame().x + 20, terminal[0]->frame().y + 20};
  graph.pointerPressed(inside);
  graph.pointerReleased(inside);
  using M = ui::KeyModifier;
  auto press = [&](char32_t key, M modifiers) {
    graph.keyPressed({ui::Key::character_(key), modifiers, {}});
    settle(main, graph, size, [] { return true; });
  };
  press(U't', M::command | M::shift);
  press(U't', M::command | M::shift);
  ASSERT_EQ(model->sessions().size(), 3u);
  const auto first = model->sessions()[0]->id(), last = model->sessions()[2]->id();
  EXPECT_TRUE(model->isSelected(last));
  press(U'1', M::option);
  EXPECT_TRUE(model->isSelected(first));
  press(U'w', M::command | M::shift);
  ASSERT_EQ(model->sessions().size(), 2u);
  EXPECT_EQ(model->sessions()[1]->id(), last);
  press(U'9', M::option);  // no ninth tab: nothing changes
  EXPECT_EQ(model->sessions().size(), 2u);

  ui::ViewGraph about(ui::AnyView(TerminalAboutView{}));
  about.layout({800, 1400});
  const std::string page = about.dump();
  for (const char* key : {"Ctrl+Shift+T", "Ctrl+Shift+W", "Alt+1…9", "右键点击"}) EXPECT_NE(page.find(key), std::string::npos) << key;
  for (const char* other : {"⌘", "⌃"}) EXPECT_EQ(page.find(other), std::string::npos) << other;
  model->closeAllSessions();
}

// A tab shows what its shell reports as it happens: the command that runs, then the shell's name
// at the prompt.
TEST(TerminalMainView, ATabShowsTheRunningCommandAndTheShellAgainAtThePrompt) {
  ::setenv("SHELL", "/bin/bash", 1);
  platform::async::ScopedMainActor main;
  auto model = std::make_shared<TerminalTabsViewModel>([] { return std::string("xcode-dark"); });
  ui::ViewGraph graph(ui::AnyView(TerminalMainView::withProjectPath(std::nullopt, model)));
  const ui::Size size{700, 300};
  auto tabTitle = [&] {
    const auto tabs = withRole(graph, ui::AccessibilityRole::tab);
    return tabs.empty() ? std::string() : tabs[0]->accessibility.label.value_or("");
  };
  ASSERT_TRUE(settle(main, graph, size, [&] { return tabTitle() == "bash"; })) << tabTitle();
  const auto terminal = withRole(graph, ui::AccessibilityRole::textField);
  ASSERT_EQ(terminal.size(), 1u);
  const ui::Point inside{terminal[0]->frame().x + 20, terminal[0]->frame().y + 20};
  graph.pointerPressed(inside);
  graph.pointerReleased(inside);
  type(graph, "sleep 2\r");
  EXPECT_TRUE(settle(main, graph, size, [&] { return tabTitle() == "sleep 2"; })) << tabTitle();
  EXPECT_TRUE(settle(main, graph, size, [&] { return tabTitle() == "bash"; })) << tabTitle();
  model->closeAllSessions();
}

TEST(TerminalBottomPanel, RunsTheShellAtTheViewsSizeAndDrawsItsColoursAndWideText) {
  platform::async::ScopedMainActor main;
  auto& model = TerminalPluginBridge::bottomPanelViewModel();
  ui::ViewGraph graph(ui::AnyView(TerminalV2BottomPanelView{TerminalV2ProjectObserver::make()}));
  ui::Size size{640, 240};
  ASSERT_TRUE(settle(main, graph, size, [&] {
    return !model.sessions().empty() && model.sessions()[0]->isConnected() &&
           model.sessions()[0]->terminalView()->process() != nullptr;
  }));
  const auto session = model.sessions()[0];
  const auto view = session->terminalView();
  // Focus the terminal with a click, then type into the shell.
  const auto terminal = withRole(graph, ui::AccessibilityRole::textField);
  ASSERT_EQ(terminal.size(), 1u);
  const ui::Point inside{terminal[0]->frame().x + 20, terminal[0]->frame().y + 20};
  graph.pointerPressed(inside);
  graph.pointerReleased(inside);

  auto answersSize = [&](int rows, int columns) {
    const std::string expected = std::to_string(rows) + " " + std::to_string(columns);
    return settle(main, graph, size, [&] { return view->screenText().find(expected) != std::string::npos; });
  };
  const int rows = view->rows(), columns = view->columns();
  EXPECT_EQ(columns, static_cast<int>((terminal[0]->frame().width) / KivoTerminalView::cellWidth));
  type(graph, "clear; stty size\r");
  EXPECT_TRUE(answersSize(rows, columns)) << view->screenText();

  // A taller and narrower panel: the shell hears of the new size.
  size = {560, 400};
  ASSERT_TRUE(settle(main, graph, size, [&] { return view->rows() != rows; }));
  EXPECT_GT(view->rows(), rows);
  EXPECT_LT(view->columns(), columns);
  type(graph, "clear; stty size\r");
  EXPECT_TRUE(answersSize(view->rows(), view->columns())) << view->screenText();

  type(graph, "clear; printf '\\033[31mred\\033[0m \\344\\270\\255\\346\\226\\207\\n'\r");
  ASSERT_TRUE(settle(main, graph, size, [&] { return view->screenText().find("red 中文") != std::string::npos; }));
  const auto screen = view->screen();
  bool redRun = false, wideRun = false;
  for (const auto& line : screen.lines)
    for (const auto& run : line) {
      redRun = redRun || (run.text == "red" && run.foreground.red > 0.5 && run.foreground.green < 0.5);
      wideRun = wideRun || (run.text.find("中文") != std::string::npos && run.cells >= 5);
    }
  EXPECT_TRUE(redRun);
  EXPECT_TRUE(wideRun);
  // And the drawn tree holds the text in the session's colours, once the view has been evaluated
  // again after the output (the screen is fed off the main thread, so it can run ahead of the tree).
  EXPECT_TRUE(settle(main, graph, size, [&] { return graph.dump().find("\"red\"") != std::string::npos; }));
  model.closeAllSessions();
}

}  // namespace
}  // namespace kivo::terminal_plugin
