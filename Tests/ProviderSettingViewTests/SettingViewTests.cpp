// The settings window's view as a node tree: the placeholder without a page, the first page chosen
// when it appears, a click on the sidebar choosing another, and the 960 × 520 minimum.

#include <gtest/gtest.h>

#include <functional>

#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUI/Foundation/ThemeWindowAppearanceHooks.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"

namespace kivo::provider_setting_view {
namespace {

using namespace ui_core;
using ui_core::testing::GraphHarness;
using ui_core::testing::showsText;

// The sidebar label ends in "title" and the body in "page", so a check for one can't be satisfied
// by the other.
SettingEntryItem page(const std::string& id, std::int64_t order) {
  return SettingEntryItem(id, id + " title", "gearshape", order, std::nullopt,
                          [id] { return Text(id + " page"); });
}

TEST(SettingView, ShowsThePlaceholderUntilAPageIsSelectedAndSelectsTheFirstWhenItAppears) {
  auto registry = std::make_shared<DefaultSettingViewProviding>();
  GraphHarness empty(registry->makeSettingView(), {1000, 600});
  empty.refresh();
  EXPECT_TRUE(showsText(empty.graph.root(), "Select a setting"));
  EXPECT_TRUE(showsText(empty.graph.root(), "Choose a setting from the sidebar"));

  registry->setEntries({page("general", 0), page("models", 1)});
  // Clears any selection setEntries made, so that "general" below can only have been chosen by the
  // view when it appears.
  registry->selectEntry(std::nullopt);
  GraphHarness window(registry->makeSettingView(), {1000, 600});
  window.refresh();
  EXPECT_EQ(registry->selectedEntryID(), "general");
  EXPECT_TRUE(showsText(window.graph.root(), "general page"));

  // A click on the sidebar's second item chooses its page through the registry.
  std::function<const AccessibilityElement*(const AccessibilityElement&, const std::string&)> item =
      [&](const AccessibilityElement& e, const std::string& title) -> const AccessibilityElement* {
    // Searches depth first and accepts only elements that can be pressed, so plain text with the
    // same words is passed over.
    if (e.canPress && e.label.find(title) != std::string::npos) return &e;
    for (const auto& child : e.children)
      if (const auto* found = item(child, title)) return found;
    return nullptr;
  };
  // The tree is kept in a local because the search returns pointers into it, which would dangle if
  // it were a temporary.
  const auto tree = window.graph.accessibilityTree();
  const auto* models = item(tree, "models title");
  ASSERT_TRUE(models) << tree.dump();
  // The first item keeps clear of the window's top edge, which the desktop's frame borders.
  ASSERT_TRUE(item(tree, "general title"));
  EXPECT_GE(item(tree, "general title")->frame.y, 12);
  // Activation goes by the element's node and updates the registry at once. The window shows the
  // new page only after the refresh below.
  ASSERT_TRUE(window.graph.activate(models->node));
  EXPECT_EQ(registry->selectedEntryID(), "models");
  window.refresh();
  EXPECT_TRUE(showsText(window.graph.root(), "models page"));
  EXPECT_FALSE(showsText(window.graph.root(), "general page"));

  // The registry stores an id that no page has. The view then falls back to the placeholder and
  // does not pick the first page again.
  registry->selectEntry("gone");
  window.refresh();
  EXPECT_TRUE(showsText(window.graph.root(), "Select a setting")) << "a selection no page has";
}

TEST(SettingView, AsksItsWindowForTheThemesLookAndHoldsTheWindowBridge) {
  auto registry = std::make_shared<DefaultSettingViewProviding>();
  GraphHarness window(registry->makeSettingView(), {1000, 600});
  window.refresh();
  // Compared with the shared store's current theme rather than a fixed scheme, so the check holds
  // whichever theme is active.
  EXPECT_EQ(window.graph.preferredColorScheme(), kivo_ui::preferredColorScheme(*kivo_ui::KivoUIThemeStore::shared()->theme()));
  bool bridged = false;
  std::function<void(const Node&)> visit = [&](const Node& node) {
    // payloadAs gives null for nodes that carry something else, so only hosted nodes are asked for
    // their kind. Once found, the or keeps the result true through the rest of the walk.
    if (const auto* hosted = node.payloadAs<HostedSpec>())
      bridged = bridged || hosted->description->kind() == kivo_ui::ThemeWindowAppearanceBridgeDescription::kindName;
    for (const auto& child : node.children) visit(*child);
  };
  visit(window.graph.root());
  EXPECT_TRUE(bridged);
}

TEST(SettingView, NeverSmallerThan960By520) {
  auto registry = std::make_shared<DefaultSettingViewProviding>();
  // The harness offers 600 by 300, less than the minimum both ways, so the view has to exceed its
  // offer to pass. The identifier lets the frame be looked up by name.
  GraphHarness window(registry->makeSettingView().accessibilityIdentifier("settings"), {600, 300});
  window.refresh();
  EXPECT_GE(window.frame("settings").width, 960);
  EXPECT_GE(window.frame("settings").height, 520);
}

}  // namespace
}  // namespace kivo::provider_setting_view
