// The landing and manual blocks and the ready-made landing pages as node trees: the appear effect
// under each motion preference and its delays, what the blocks cut, number and separate, the grid's
// columns, and the pages' fixed copy with a name put in.

#include <gtest/gtest.h>

#include <chrono>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Landing/Landing.hpp"
#include "KivoUI/Landing/LandingPages.hpp"
#include "KivoUI/Landing/ManualBlocks.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "KivoUICoreTests/ViewTestSupport.hpp"

namespace kivo::kivo_ui {
namespace {

using namespace ui_core;
using ui_core::testing::collectNodes;
using ui_core::testing::GraphHarness;
using ui_core::testing::showsText;
using ui_core::testing::textsBelow;

// The opacity the appear effect gives the node with `identifier` (1 without one).
double appearOpacity(GraphHarness& harness, const std::string& identifier) {
  // Opacity effects multiply on the way up from the node to the root, so the result doesn't depend
  // on which wrapper carries the appear effect: one ancestor at 0 gives 0 however opaque the rest
  // are.
  double opacity = 1;
  for (const Node* node = &harness.find(identifier); node; node = node->parent)
    for (const Effect& effect : node->effects)
      if (effect.kind == Effect::Kind::opacity) opacity *= effect.x;
  return opacity;
}

// The first three flags go into the motion preference, while `system` sets a separate environment
// field, so a test can turn on either source of reduced motion alone. Later tests pass
// `motion(true, false, false)` to have their blocks shown from the first layout, without moving
// the clock.
EnvironmentValues motion(bool reduce, bool disableAnimations, bool disableList, bool system = false) {
  EnvironmentValues environment;
  environment.motionPreference.reduceMotion = reduce;
  environment.motionPreference.disableAnimations = disableAnimations;
  environment.motionPreference.disableListAnimations = disableList;
  environment.systemReduceMotion = system;
  return environment;
}

TEST(LandingAppear, HiddenUntilItsDelayHasPassedUnlessMotionIsOff) {
  struct Case {
    const char* name;
    EnvironmentValues environment;
    bool animates;
  };
  // Turning off list animations alone must not stop the appear effect. Each of the other three
  // switches is enough by itself to show the block at once.
  for (const Case& c : {Case{"full motion", motion(false, false, false), true},
                        Case{"list animations off only", motion(false, false, true), true},
                        Case{"reduced motion", motion(true, false, false), false},
                        Case{"the system's reduced motion", motion(false, false, false, true), false},
                        Case{"animations off", motion(false, true, false), false}}) {
    SCOPED_TRACE(c.name);
    GraphHarness harness(landingAppear(Text("block").accessibilityIdentifier("block"), 0.05), {200, 100}, c.environment);
    EXPECT_EQ(appearOpacity(harness, "block"), c.animates ? 0 : 1);
    // A refresh without moving the clock must change nothing: it is the elapsed delay that reveals
    // the block, not a second pass over the tree.
    harness.refresh();
    EXPECT_EQ(appearOpacity(harness, "block"), c.animates ? 0 : 1) << "nothing before the delay";
    // 50 ms is exactly the 0.05 s given to the block, so reaching the delay is enough. The refresh
    // that follows brings the change into the node tree before the opacity is read. Blocks that
    // were never hidden must still be at 1 here.
    harness.main.advance(std::chrono::milliseconds(50));
    harness.refresh();
    EXPECT_EQ(appearOpacity(harness, "block"), 1);
  }
}

// Turning motion back on must not replay the entrance. The block is first shown under reduced
// motion, then the preference flips while the same tree lives on, and the block has to stay at 1
// although the clock is never advanced.
TEST(LandingAppear, ContentShownWithMotionOffStaysShownWhenMotionComesBack) {
  struct Motion : ObservableObject {
    bool reduced = true;
    void set(bool value) { publish(reduced, value); }
  };
  struct Host {
    std::shared_ptr<Motion> motion;
    AnyView body(ViewContext& context) const {
      // Observing the object is what makes the body run again after `set`, so the new preference
      // reaches the block already in the tree instead of a freshly built one.
      context.observe(motion);
      KivoMotionPreference preference;
      preference.reduceMotion = motion->reduced;
      return landingAppear(Text("block").accessibilityIdentifier("block"), 0).motionPreference(preference);
    }
  };
  auto preference = std::make_shared<Motion>();
  GraphHarness harness(AnyView(Host{preference}));
  harness.refresh();
  preference->set(false);
  harness.refresh();
  EXPECT_EQ(appearOpacity(harness, "block"), 1);
}

// The cut goes by position and repeats count towards it: of the six chips a, a, b, c stay, so "a"
// is found twice. Merging equal chips would break the count of 2.
TEST(LandingBlocks, TheHeroShowsAtMostFourChipsAndMetricsEvenWhenTheyRepeat) {
  LandingHero hero{"sparkles", std::nullopt, "Tagline", {"a", "a", "b", "c", "d", "e"},
                   {{"1", "one"}, {"2", "two"}, {"3", "three"}, {"4", "four"}, {"5", "five"}}};
  GraphHarness harness(AnyView(hero), {700, 400});
  const auto texts = textsBelow(harness.graph.root());
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "a"), 2);
  EXPECT_FALSE(showsText(harness.graph.root(), "e"));
  EXPECT_TRUE(showsText(harness.graph.root(), "four"));
  EXPECT_FALSE(showsText(harness.graph.root(), "five"));
}

TEST(LandingBlocks, TheFeatureGridFitsAsManyColumnsOfItsMinimumWidthAsTheWidthAllows) {
  struct Case {
    double width, minimum;
    int columns;
  };
  // Gaps count towards the width. Two columns of 210 take 420 points, yet 431 holds only one
  // because the 11 left over are too few for the gap, while 440 leaves 20 and holds two. At 900,
  // four columns take 840 and leave 60 for three gaps.
  for (const Case& c : {Case{440, 210, 2}, Case{431, 210, 1}, Case{900, 210, 4}}) {
    SCOPED_TRACE(c.width);
    std::vector<LandingFeatureItem> items;
    for (const char* title : {"f1", "f2", "f3", "f4"}) items.push_back({.icon = "star", .title = title, .description = "d"});
    GraphHarness harness(ScrollView(AnyView(LandingFeatureGrid{items, c.minimum})), {c.width, 600},
                         motion(true, false, false));
    harness.refresh();
    // Cards in one column share their x, so the number of distinct values is the number of
    // columns. It can't exceed the number of items, which is why the widest case needs all four.
    std::set<double> columnStarts;
    collectNodes(harness.graph.root(), [&](const Node& node) {
      if (node.viewType && *node.viewType == typeid(LandingFeatureCard)) columnStarts.insert(node.frame().x);
    });
    EXPECT_EQ(int(columnStarts.size()), c.columns);
  }
}

// A stat tile's value (20 points: 10 a fixed-metrics character) shrinks to fit its column, to 70 %
// of its size at the least, then is cut; the label under it keeps its size.
TEST(LandingBlocks, AStatTilesValueShrinksToFitItsColumnDownTo70Percent) {
  // In a column of 92 points, "12" needs 20 and keeps its size. Ten characters need 100, so they
  // shrink to 0.92, with a small tolerance below. Thirty need 300, which would take a scale of
  // about 0.31, so they stop at the floor of 0.7.
  const struct {
    std::string value;
    double lowest, highest;
  } cases[] = {{"12", 1, 1}, {"1234567890", 0.92 - 1e-6, 0.92}, {std::string(30, '8'), 0.7, 0.7}};
  std::vector<AppPluginPosterMetric> metrics;
  for (const auto& c : cases) metrics.push_back({c.value, "label " + c.value});
  GraphHarness harness(ScrollView(AnyView(LandingStatStrip{.metrics = metrics})), {92, 600});
  harness.refresh();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Node *value = nullptr, *label = nullptr;
    collectNodes(harness.graph.root(), [&](const Node& node) {
      if (const auto* text = node.payloadAs<TextSpec>()) {
        if (text->text == c.value) value = &node;
        if (text->text == "label " + c.value) label = &node;
      }
    });
    ASSERT_NE(value, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_GE(value->textScale, c.lowest);
    EXPECT_LE(value->textScale, c.highest);
    // At 0.7 the thirty digits would still take 210 points, so here the width holds only because
    // the text is cut. The limit of one line keeps it from wrapping instead.
    EXPECT_LE(value->frame().width, 92 + 1e-6);
    EXPECT_EQ(value->payloadAs<TextSpec>()->lineLimit, 1);
    EXPECT_EQ(label->textScale, 1);
  }
}

// A step with a symbol still uses up its number: the second step shows 2, not 1.
TEST(LandingBlocks, StepsAreNumberedByPositionUnlessTheyHaveASymbolAndConnectedOnlyBetweenRows) {
  LandingStepFlow flow{{{.title = "one", .description = "d", .icon = "folder"}, {.title = "two", .description = "d"},
                        {.title = "three", .description = "d"}}};
  GraphHarness harness(AnyView(flow), {400, 600}, motion(true, false, false));
  const auto texts = textsBelow(harness.graph.root());
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "1"), 0) << "the first step shows its symbol";
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "2"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "3"), 1);
  int connectors = 0;
  collectNodes(harness.graph.root(), [&](const Node& node) {
    // A connector is recognised by its shape, a frame 2 points wide with no fixed height. Changing
    // that shape in the block means changing this test too.
    if (const auto* frame = node.payloadAs<FrameSpec>(); frame && frame->width == 2.0 && !frame->height) ++connectors;
  });
  EXPECT_EQ(connectors, 2);
}

TEST(LandingBlocks, DividersAndChevronsStandOnlyBetweenItems) {
  for (const std::size_t count : {0u, 1u, 3u}) {
    SCOPED_TRACE(count);
    LandingInventory inventory;
    LandingPipeline pipeline;
    LandingShortcutList shortcuts;
    for (std::size_t i = 0; i < count; ++i) {
      // The items are all alike on purpose: separators must be placed by index, since comparing an
      // item with the last one could not tell them apart.
      inventory.items.push_back({.icon = "folder", .title = "item"});
      pipeline.stages.push_back({.icon = "folder", .title = "stage"});
      shortcuts.shortcuts.push_back({.keys = "⌘K", .description = "open"});
    }
    // No items must give 0 separators, not -1; one item also gives 0, and three give 2.
    const int between = count > 0 ? int(count) - 1 : 0;
    for (AnyView block : {AnyView(inventory), AnyView(shortcuts)}) {
      GraphHarness harness(block, {400, 300});
      EXPECT_EQ(ui_core::testing::countViewsOf(harness.graph.root(), typeid(AppDivider)), between);
    }
    GraphHarness strip(AnyView(pipeline), {600, 200}, motion(true, false, false));
    int chevrons = 0;
    collectNodes(strip.graph.root(), [&](const Node& node) {
      if (const auto* symbol = node.payloadAs<SymbolSpec>(); symbol && symbol->name == "chevron.right") ++chevrons;
    });
    EXPECT_EQ(chevrons, between);
  }
}

TEST(ManualBlocks, NumbersComeFromPositionOrAreShownAsGiven) {
  GraphHarness steps(AnyView(ManualStepList{{{.text = "a"}, {.text = "b"}, {.text = "c"}}}), {400, 300});
  EXPECT_EQ(textsBelow(steps.graph.root()), (std::vector<std::string>{"1.", "a", "2.", "b", "3.", "c"}));
  // The section number is the caller's and is shown unchanged, even when negative, unlike the
  // steps above, which count from 1.
  GraphHarness section(AnyView(ManualSectionHeader{-3, "Tabs"}), {400, 100});
  EXPECT_EQ(textsBelow(section.graph.root()), (std::vector<std::string>{"-3", "Tabs"}));
  GraphHarness empty(AnyView(ManualBulletList{}), {400, 100});
  EXPECT_TRUE(textsBelow(empty.graph.root()).empty());
  // A marker stays 14 × 14 whatever its number.
  GraphHarness marker(AnyView(ManualFigureMarker{1234}).accessibilityIdentifier("marker"), {100, 100});
  EXPECT_EQ(marker.frame("marker").width, ManualFigureMarker::diameter);
  EXPECT_EQ(marker.frame("marker").height, ManualFigureMarker::diameter);
}

TEST(LandingPages, PutTheNameIntoTheirFixedCopyExactly) {
  EXPECT_EQ(LandingPageCopy::providerTagline("Qwen3"), "把 Qwen3 接入 Kivo:驱动对话与 Agent 工具调用,流式响应、按需切换模型。");
  EXPECT_EQ(LandingPageCopy::providerSecondStep("Qwen3"), "在模型选择里选用 Qwen3。");
  EXPECT_EQ(LandingPageCopy::openInTitle("Xcode"), "在 Xcode 中打开当前项目");
  // An empty name is neither replaced nor trimmed around, so the spaces on both sides of it
  // remain, two in a row here and a leading one in the theme tagline.
  EXPECT_EQ(LandingPageCopy::openInTitle(""), "在  中打开当前项目");
  EXPECT_EQ(LandingPageCopy::themeTagline(""), " 为应用与编辑器提供一套协调的配色,含语法高亮调色板,一键切换即刻生效。");
  GraphHarness provider(AnyView(LLMProviderLandingPage{"Qwen3", "sparkles"}), {900, 1400}, motion(true, false, false));
  provider.refresh();
  for (const char* text : {"核心能力", "上手三步", "在模型选择里选用 Qwen3。", "多模型切换"})
    EXPECT_TRUE(showsText(provider.graph.root(), text)) << text;
}

TEST(LandingPages, TheThemePagesSwatchesAreTheFiveRolesOfTheCurrentTheme) {
  GraphHarness harness(AnyView(ThemeLandingPage{"Nord", "paintpalette"}), {900, 1400}, motion(true, false, false));
  harness.refresh();
  int swatches = 0;
  collectNodes(harness.graph.root(), [&](const Node& node) {
    // Swatches are counted by their fixed 18 × 18 frame, so another frame of that size anywhere on
    // the page would raise the count.
    if (const auto* frame = node.payloadAs<FrameSpec>(); frame && frame->width == 18.0 && frame->height == 18.0) ++swatches;
  });
  EXPECT_EQ(swatches, 5);
  EXPECT_TRUE(showsText(harness.graph.root(), LandingPageCopy::themeMessage("Nord")));
}

}  // namespace
}  // namespace kivo::kivo_ui
