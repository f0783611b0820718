// The theme settings page and its preview as node trees: the header's count and applied theme,
// the wide and compact layouts, Use against Currently Using, and the bridge that makes a service
// selection the view library's theme.

#include <gtest/gtest.h>

#include <functional>

#include "../Support/TestEnvironment.hpp"
#include "KivoThemePack/KivoThemeCatalog.hpp"
#include "KivoThemePack/ThemeServiceBridge.hpp"
#include "KivoThemePack/ThemeSettingsPage.hpp"
#include "KivoUI/Controls/AppSegmentedControl.hpp"
#include "KivoUI/Foundation/KivoUIThemeRegistry.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/SizeClass.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "ProviderTheme/DefaultThemeProviding.hpp"

namespace kivo::kivo_theme_pack {
namespace {

using namespace ui_core;
using provider_theme::KivoTheme;
using ui_core::testing::GraphHarness;

using ui_core::testing::collectNodes;
using ui_core::testing::showsText;

// Gives each test its own services on one serial writer; the temporary folders keep their stored
// state apart.
class ThemeSettingsPageTests : public ::testing::Test {
 protected:
  std::shared_ptr<provider_theme::DefaultThemeProviding> service(std::vector<KivoTheme> themes) {
    return std::make_shared<provider_theme::DefaultThemeProviding>(test::makeTempDirectory("theme-page"),
                                                                   std::move(themes), "unused", writer);
  }
  // Waits for the writes still queued, so none of them runs on after the test has ended.
  void TearDown() override { writer->dispatchSync([] {}); }
  std::shared_ptr<platform::async::SerialExecutor> writer = platform::async::SerialExecutor::make("test-writer");
};

// Builds an environment that holds just the horizontal size class. An empty value is set as such,
// which lets a test cover the case of no size class.
EnvironmentValues sizeClass(std::optional<UserInterfaceSizeClass> value) {
  EnvironmentValues environment;
  environment.set<HorizontalSizeClassKey>(value);
  return environment;
}

TEST_F(ThemeSettingsPageTests, TheHeaderCountsEveryThemeAndNamesTheAppliedOneOnlyWhenRegistered) {
  auto themes = service(KivoThemeCatalog::all());
  // The harness holds the page as a node graph of the given size, so the tests read texts and
  // views from the tree and not from pixels.
  GraphHarness page(AnyView(ThemeSettingsDetailView{themes}), {1100, 800});
  page.refresh();
  EXPECT_TRUE(showsText(page.graph.root(), "31 Themes"));
  // Checked before the selection as well, so the later match must come from selecting nord and not
  // from a theme list that happens to show the name.
  EXPECT_FALSE(showsText(page.graph.root(), "Current: Nord"));
  themes->select("nord");
  // The tree is brought up to date by refresh(), so it is called again after the selection and
  // before the texts are read.
  page.refresh();
  EXPECT_TRUE(showsText(page.graph.root(), "Current: Nord"));
}

TEST_F(ThemeSettingsPageTests, WideUnlessTheSizeClassIsCompact) {
  auto themes = service(KivoThemeCatalog::all());
  themes->select("nord");
  struct Case {
    const char* name;
    std::optional<UserInterfaceSizeClass> sizeClass;
    int filterControls;
    bool previewBeside;
  };
  // A missing size class counts as wide; only compact changes the layout.
  for (const Case& c : {Case{"no size class", std::nullopt, 1, true}, Case{"regular", UserInterfaceSizeClass::regular, 1, true},
                        Case{"compact", UserInterfaceSizeClass::compact, 2, false}}) {
    SCOPED_TRACE(c.name);
    GraphHarness page(AnyView(ThemeSettingsDetailView{themes}), {1100, 800}, sizeClass(c.sizeClass));
    page.refresh();
    // The wide layout holds one filter control and one in the preview's sample, so 2 − 1 = 1. The
    // compact layout holds two filter controls and no preview, so nothing is taken off. The raw
    // count is 2 in all three cases, which is why the pane itself is looked up next.
    EXPECT_EQ(ui_core::testing::countViewsOf(page.graph.root(), typeid(kivo_ui::AppSegmentedControl)) - (c.previewBeside ? 1 : 0), c.filterControls)
        << "the preview's sample card holds one segmented control";
    EXPECT_EQ(page.graph.findByIdentifier(themePreviewPaneIdentifier) != nullptr, c.previewBeside);
  }
}

TEST_F(ThemeSettingsPageTests, ThePreviewOffersUseUntilTheThemeIsAppliedAndThenSaysCurrentlyUsing) {
  auto themes = service(KivoThemeCatalog::all());
  themes->select("dracula");
  std::vector<KivoTheme> all = themes->themes();
  // The iterator is dereferenced without a check, so nord must be among the registered themes.
  const KivoTheme nord = *std::find_if(all.begin(), all.end(), [](const KivoTheme& t) { return t.id == "nord"; });
  int applied = 0;
  // The pane takes its state from the active flag it is given: dracula is the one applied in the
  // service, yet the pane for nord says Currently Using when the flag is true.
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active);
    GraphHarness pane(AnyView(ThemePreviewPane{nord, active, {1, 1, 1, 1}, [&] { ++applied; }}), {800, 900});
    pane.refresh();
    EXPECT_EQ(showsText(pane.graph.root(), "Use"), !active);
    EXPECT_EQ(showsText(pane.graph.root(), "Currently Using"), active);
    EXPECT_TRUE(showsText(pane.graph.root(), "Dark Theme"));
    for (const char* card : {"Typography & Actions", "Accent", "Controls", "Lists & Status"})
      EXPECT_TRUE(showsText(pane.graph.root(), card)) << card;
    // Wide: every card exactly 200 high.
    int cards = 0;
    collectNodes(pane.graph.root(), [&](const Node& node) {
      // Nodes that are not frames give a null payload and are skipped. Any frame exactly 200 high
      // is counted, so another view of that height in the pane would upset the total.
      if (const auto* frame = node.payloadAs<FrameSpec>(); frame && frame->height == 200.0) ++cards;
    });
    // Four matches the number of card titles checked above; a new card changes both.
    EXPECT_EQ(cards, 4);
  }
}

TEST_F(ThemeSettingsPageTests, TheBridgeMakesTheServicesSelectionTheViewLibrarysTheme) {
  auto themes = service(KivoThemeCatalog::all());
  auto store = std::make_shared<kivo_ui::KivoUIThemeStore>(kivo_ui::KivoUIThemeStore::current());
  auto registry = std::make_shared<kivo_ui::KivoUIThemeRegistry>(store);
  // The returned bridge is kept so that it can be cancelled below.
  auto bridge = bridgeThemeService(themes, registry);
  // The bridge passes on the service's current selection when it is made, without waiting for a
  // change.
  EXPECT_EQ(registry->selectedThemeId(), "kivo") << "the first theme without an applied one";
  themes->select("nord");
  EXPECT_EQ(registry->selectedThemeId(), "nord");
  // A selection goes from the service through the registry into the store, so both ends are
  // checked.
  EXPECT_EQ(store->theme()->id(), "nord");
  // Nord is dark: its palette is resolved for the dark scheme, whatever the system's.
  EXPECT_EQ(store->theme()->textPrimary(), KivoThemeCatalog::nord().palette.textPrimary.color(provider_theme::ColorScheme::dark));
  // After this the service still changes its own selection, but the registry keeps the last theme
  // it was given.
  bridge->cancel();
  themes->select("dracula");
  EXPECT_EQ(registry->selectedThemeId(), "nord") << "a cancelled bridge follows nothing";
}

TEST_F(ThemeSettingsPageTests, EveryBridgedThemeCarriesTheEditorThemeOfItsColours) {
  using provider_theme::ColorScheme;
  struct Case {
    const char* theme;
    ColorScheme scheme;
    const char* editor;
  };
  const auto all = KivoThemeCatalog::all();
  // Looks up a catalogue theme by id and returns a copy. The id must exist, because the result of
  // the search is dereferenced directly.
  const auto named = [&](const char* id) { return *std::find_if(all.begin(), all.end(), [&](const KivoTheme& t) { return t.id == id; }); };
  // Nord and monokai map to editor themes of the same name, and solarized picks its editor theme
  // by scheme. Tokyo-night, vscode-light and kivo get the xcode pair, light or dark by the scheme
  // asked for.
  for (const Case& c : {Case{"nord", ColorScheme::dark, "nord"}, Case{"monokai", ColorScheme::dark, "monokai"},
                        Case{"github", ColorScheme::dark, "github-dark"}, Case{"solarized", ColorScheme::light, "solarized-light"},
                        Case{"solarized", ColorScheme::dark, "solarized-dark"}, Case{"tokyo-night", ColorScheme::dark, "xcode-dark"},
                        Case{"vscode-light", ColorScheme::light, "xcode-light"}, Case{"kivo", ColorScheme::light, "xcode-light"},
                        Case{"kivo", ColorScheme::dark, "xcode-dark"}})
    EXPECT_EQ(editorThemeIdFor(named(c.theme), c.scheme), c.editor) << c.theme;

  // Through the bridge, the registry resolves the selected theme's editor theme.
  auto themes = service(all);
  auto store = std::make_shared<kivo_ui::KivoUIThemeStore>(kivo_ui::KivoUIThemeStore::current());
  auto registry = std::make_shared<kivo_ui::KivoUIThemeRegistry>(store);
  auto bridge = bridgeThemeService(themes, registry);
  // The string literals become plain pointers inside the pairs, so all three pairs have one type
  // and can share the list.
  for (const auto& [id, editor] : {std::pair{"dracula", "dracula"}, std::pair{"vscode-light", "xcode-light"}, std::pair{"midnight", "midnight"}}) {
    themes->select(id);
    // The dark scheme is asked for each time, yet vscode-light still gives xcode-light: a theme
    // with a fixed kind keeps its own scheme.
    EXPECT_EQ(registry->resolvedEditorThemeId(ColorScheme::dark), editor) << id;
  }
  bridge->cancel();
}

}  // namespace
}  // namespace kivo::kivo_theme_pack
