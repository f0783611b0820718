// The host factory's root view as a node tree: which regions the compact layout draws by the
// layout's toolbar flag, the hidden regions and the registered views, and that it follows the
// provider while it is shown.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../KivoUICoreTests/NodeTree.hpp"
#include "KivoFactory/FactoryRootViewProviding.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ProviderRootView/RootViewRegion.hpp"

namespace kivo::kivo_factory {
namespace {

using provider_root_view::RootViewRegion;
using ui_core::testing::countSymbolsNamed;
using ui_core::testing::showsText;

RootViewLayoutConfiguration layoutWithToolbar(bool showsToolbar) {
  RootViewLayoutConfiguration layout;
  layout.showsToolbar = showsToolbar;
  layout.emptyStateTitle = "Nothing here yet";
  return layout;
}

TEST(FactoryRootView, DrawsTheToolbarActivityBarAndContentByTheLayoutAndTheRegionsAndNothingElse) {
  struct Case {
    const char* name;
    bool showsToolbar;
    bool registersToolbar;
    bool hidesToolbar;
    bool hidesActivityBar;
    bool registersContent;
    std::vector<std::string> shown, notShown;
  };
  const std::vector<Case> cases{
      {"everything", true, true, false, false, true, {"Toolbar", "Activity", "Content"}, {}},
      {"the layout without a toolbar", false, true, false, false, true, {"Activity", "Content"}, {"Toolbar"}},
      {"the toolbar region hidden", true, true, true, false, true, {"Activity", "Content"}, {"Toolbar"}},
      {"no toolbar view", true, false, false, false, true, {"Activity", "Content"}, {"Toolbar"}},
      {"the activity bar hidden", true, true, false, true, true, {"Toolbar", "Content"}, {"Activity"}},
      {"no content view", true, true, false, false, false, {"Toolbar", "Activity", "Nothing here yet"}, {"Content"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::async::ScopedMainActor main;
    const auto provider = std::make_shared<FactoryRootViewProviding>(layoutWithToolbar(c.showsToolbar));
    if (c.registersToolbar) provider->setToolbarView(ui_core::Text("Toolbar"));
    provider->setRegionHidden(c.hidesToolbar, RootViewRegion::toolbar);
    provider->setActivityBarView(ui_core::Text("Activity"));
    provider->setRegionHidden(c.hidesActivityBar, RootViewRegion::activityBar);
    if (c.registersContent) provider->setContentView(ui_core::Text("Content"));
    // Regions this layout leaves out, whatever is registered for them.
    provider->setSidebarView(ui_core::Text("Sidebar"));
    provider->setRailView(ui_core::Text("Rail"));
    provider->setContentHeaderView(ui_core::Text("Header"));
    provider->setContentFooterView(ui_core::Text("Footer"));
    provider->setStatusBarView(ui_core::Text("Status"));
    ui_core::ViewGraph graph(provider->makeComposedContentView());
    graph.layout({900, 600});
    for (const auto& text : c.shown) EXPECT_TRUE(showsText(graph.root(), text)) << text;
    for (const auto& text : c.notShown) EXPECT_FALSE(showsText(graph.root(), text)) << text;
    for (const char* text : {"Sidebar", "Rail", "Header", "Footer", "Status"}) EXPECT_FALSE(showsText(graph.root(), text)) << text;
    EXPECT_EQ(countSymbolsNamed(graph.root(), "sparkles"), c.registersContent ? 0 : 1);
  }
}

TEST(FactoryRootView, AViewShownFollowsTheRegionsRegisteredAndHiddenLater) {
  platform::async::ScopedMainActor main;
  const auto provider = std::make_shared<FactoryRootViewProviding>(layoutWithToolbar(true));
  ui_core::ViewGraph graph(provider->makeComposedContentView());
  graph.layout({900, 600});
  EXPECT_TRUE(showsText(graph.root(), "Nothing here yet"));
  provider->setToolbarView(ui_core::Text("Toolbar"));
  provider->setContentView(ui_core::Text("Content"));
  main.runUntilIdle();
  graph.layout({900, 600});
  EXPECT_TRUE(showsText(graph.root(), "Toolbar"));
  EXPECT_TRUE(showsText(graph.root(), "Content"));
  provider->setRegionHidden(true, RootViewRegion::toolbar);
  main.runUntilIdle();
  graph.layout({900, 600});
  EXPECT_FALSE(showsText(graph.root(), "Toolbar"));
}

}  // namespace
}  // namespace kivo::kivo_factory
