// The display list a back end paints and the damage between frames.

#include "ViewTestSupport.hpp"

namespace kivo::ui_core {
namespace {

using testing::GraphHarness;

std::vector<DisplayItem::Kind> kinds(const DisplayList& list) {
  std::vector<DisplayItem::Kind> out;
  for (const auto& item : list.items) out.push_back(item.kind);
  return out;
}

TEST(DisplayList, ACardWithAShadowAGradientBadgeAndAGlassPanel) {
  using K = DisplayItem::Kind;
  const ShadowStyle shadow{{0, 0, 0, 0.15}, 12, 0, 4};
  auto card = [&] { return RoundedRectangle(12, whiteColor).shadow(shadow).frame(80.0, 40.0); };
  GraphHarness harness(HStack({card(), card(),
                               Capsule(LinearGradient::diagonal({blackColor, whiteColor})).frame(30.0, 12.0),
                               Material(BlurMaterial::ultraThin, ShapeOutline::roundedRectangle(16)).frame(40.0, 40.0),
                               Text("x").overlay(Fill(blackColor)).mask(Circle(blackColor)).compositingGroup()}),
                       {400, 100});
  const auto list = harness.graph.displayList();
  EXPECT_EQ(kinds(list), (std::vector<K>{K::shadow, K::fillShape, K::shadow, K::fillShape, K::fillShape, K::material,
                                         K::pushCompositingGroup, K::pushMask, K::text, K::fillShape, K::maskContent,
                                         K::fillShape, K::pop, K::pop}));
  // Equal cards share one shadow picture.
  EXPECT_NE(list.items[0].cacheKey, 0u);
  EXPECT_EQ(list.items[0].cacheKey, list.items[2].cacheKey);
  // The shadow reaches past its card.
  EXPECT_LT(list.items[0].bounds.y, list.items[1].rect.y);
  EXPECT_TRUE(std::holds_alternative<LinearGradient>(list.items[4].paint));
  EXPECT_EQ(list.items[5].shape, ShapeOutline::roundedRectangle(16));
}

TEST(DisplayList, ABlurIsALayerWhoseReachGrowsUnlessOpaque) {
  GraphHarness harness(HStack({Circle(blackColor).frame(40.0, 40.0).blur(10), Circle(blackColor).frame(40.0, 40.0).blur(10, true)}),
                       {200, 100});
  const auto list = harness.graph.displayList();
  std::vector<const DisplayItem*> blurs;
  for (const auto& item : list.items)
    if (item.kind == DisplayItem::Kind::pushBlur) blurs.push_back(&item);
  ASSERT_EQ(blurs.size(), 2u);
  EXPECT_EQ(blurs[0]->amount, 10);
  EXPECT_FALSE(blurs[0]->opaque);
  EXPECT_TRUE(blurs[1]->opaque);
  EXPECT_EQ(blurs[0]->bounds, blurs[0]->rect.insetBy(-20, -20));
  EXPECT_EQ(blurs[1]->bounds, blurs[1]->rect);
}

TEST(Damage, OnlyTheChangedRegionIsRepainted) {
  struct Two {
    Color second;
    bool operator==(const Two&) const = default;
    AnyView body() const {
      return HStack({Fill(blackColor).frame(50.0, 50.0), Fill(second).frame(50.0, 50.0).opacity(0.5)}, {.spacing = 10});
    }
  };
  GraphHarness harness(Two{blackColor}, {200, 100});
  DamageTracker damage;
  EXPECT_EQ(damage.update(harness.graph.displayList()), (std::vector<Rect>{{0, 0, 200, 100}}));
  EXPECT_TRUE(damage.update(harness.graph.displayList()).empty());
  harness.graph.setRoot(Two{whiteColor});
  harness.refresh();
  EXPECT_EQ(damage.update(harness.graph.displayList()), (std::vector<Rect>{{105, 25, 50, 50}}));
}

// A view named inside a frame keeps its items' keys when its stack is evaluated again: only what
// changed beside it is repainted.
TEST(Damage, AViewNamedInsideAFrameKeepsItsItemsWhenItsStackIsBuiltAgain) {
  struct Two {
    Color second;
    bool operator==(const Two&) const = default;
    AnyView body() const {
      return HStack({Fill(blackColor).id("first").frame(50.0, 50.0), Fill(second).frame(50.0, 50.0)}, {.spacing = 10});
    }
  };
  GraphHarness harness(Two{blackColor}, {200, 100});
  DamageTracker damage;
  damage.update(harness.graph.displayList());
  harness.graph.setRoot(Two{whiteColor});
  harness.refresh();
  EXPECT_EQ(damage.update(harness.graph.displayList()), (std::vector<Rect>{{105, 25, 50, 50}}));
}

// A path shape draws its path at the frame's origin; a path reaching past the frame widens the
// item's reach, and a new path or dash pattern in the same frame is damage.
TEST(DisplayList, APathShapeCarriesItsPathAndItsChangesAreDamage) {
  struct Line {
    double endY;
    std::vector<double> dash;
    bool operator==(const Line&) const = default;
    AnyView body() const {
      Path path;
      path.move({0, 10});
      path.line({100, endY});
      return PathShape(std::move(path), std::nullopt, blackColor, StrokeStyle{.lineWidth = 2, .dash = dash}).frame(100.0, 50.0);
    }
  };
  GraphHarness harness(Line{40, {}}, {100, 50});
  DamageTracker damage;
  auto list = harness.graph.displayList();
  ASSERT_EQ(list.items.size(), 1u);
  const DisplayItem& stroke = list.items[0];
  EXPECT_EQ(stroke.kind, DisplayItem::Kind::strokeShape);
  ASSERT_TRUE(stroke.path);
  EXPECT_EQ(stroke.path->elements().back().point, (Point{100, 40}));
  damage.update(list);
  struct Case {
    Line line;
    bool damaged;
  };
  for (const Case& c : {Case{{40, {}}, false}, Case{{30, {}}, true}, Case{{30, {3, 3}}, true}, Case{{90, {3, 3}}, true}}) {
    harness.graph.setRoot(c.line);
    harness.refresh();
    list = harness.graph.displayList();
    EXPECT_EQ(!damage.update(list).empty(), c.damaged) << c.line.endY;
  }
  // The last line ends 40 points below its 50-point frame: its reach goes there too.
  EXPECT_GE(list.items[0].bounds.maxY(), 90);
}

}  // namespace
}  // namespace kivo::ui_core
