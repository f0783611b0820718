// Layout cases as data: each fixture is a small view, the window it is laid out in, and the frames
// its identified nodes must get (none: the node must not exist).

#include <functional>
#include <optional>
#include <vector>

#include "KivoUICore/TextMeasurer.hpp"
#include "ViewTestSupport.hpp"

namespace kivo::ui_core {
namespace {

using testing::GraphHarness;

// Body text in the fixed metrics: 6.5 pt a character, 16 pt a line, first baseline at 11.9.
struct Fixture {
  // Put in the scope trace by the test, so a failed expectation says which row of the table it
  // belongs to.
  const char* name;
  Size window;
  // A function and not a view, so filling the table builds no views; the test calls it when the
  // fixture's turn comes.
  std::function<AnyView()> view;
  // Frames are in window coordinates, not relative to the parent: a text 13 wide centred in a 50
  // wide frame at x 75 is listed at 93.5. Nodes that are not listed are not checked.
  std::vector<std::pair<const char*, std::optional<Rect>>> frames;
};

// Where the tag sits among the modifiers decides which frame is checked. Tagging a text and then
// its padded or framed result, as many fixtures do, gives two identifiers with two frames.
AnyView tagged(AnyView view, const char* identifier) { return view.accessibilityIdentifier(identifier); }

// In the fixed metrics a caption character is 5 wide on a line of 12, and a title character 11
// wide on a line of 27.
Font caption() { return Font::system(TextStyle::caption); }
Font title() { return Font::system(TextStyle::title); }

// Rows whose height is fixed and whose width is left to their text: "row 0" is five characters, so
// 32.5 wide. Stacked with no spacing, row i starts at i times the height, which the lazy list
// tests count on. A count of zero gives no rows; a negative one would turn into a huge vector
// size.
AnyView rows(int count, double height) {
  std::vector<int> ids(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ids[std::size_t(i)] = i;
  // The number itself is the row's identity, so a scroll target of Identity(500) names the row
  // tagged "row-500".
  return ForEach(ids, [](int i) { return i; },
                 [height](int i) { return Text("row " + std::to_string(i)).frame(std::nullopt, height).accessibilityIdentifier("row-" + std::to_string(i)); });
}

// Built on the first call and kept for the rest of the run, so the reference stays valid. To work
// out a frame, add up the sizes and spacings and centre the result in the window. Stacks that give
// no spacing put 8 between children: in the first fixture the text ends at 26 and the colour
// starts at 34.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> table = {
      {"hstack offers the least flexible child first, the colour takes the rest",
       {200, 100},
       [] { return HStack({tagged(Text("abcd"), "t"), tagged(Fill(blackColor), "c")}); },
       {{"t", Rect{0, 42, 26, 16}}, {"c", Rect{34, 0, 166, 100}}}},
      {"vstack spacer pushes the last child to the bottom",
       {100, 100},
       [] { return VStack({tagged(Text("a"), "a"), Spacer(), tagged(Text("b"), "b")}, {.spacing = 0}); },
       {{"a", Rect{46.75, 0, 6.5, 16}}, {"b", Rect{46.75, 84, 6.5, 16}}}},
      {"spacer keeps its minimum length when the stack is short of room; the texts share the rest",
       {20, 100},
       [] { return HStack({tagged(Text("ab"), "a"), Spacer(10), tagged(Text("cd"), "b")}, {.spacing = 0}); },
       {{"a", Rect{0, 42, 5, 16}}, {"b", Rect{15, 42, 5, 16}}}},
      {"a text beside a spacer and a badge is offered all the width the badge and the spacer's minimum leave",
       {200, 100},
       [] {
         // The badge is 19.5 of text plus 8 of padding, 27.5 wide. Of the 172.5 left, an even
         // share with the spacer would be 86.25, room for one nine-letter word a line and so three
         // lines. Offered all but the spacer's minimum, the text fits two words on its first line:
         // 19 characters, 123.5 wide, and two lines high.
         return HStack({tagged(Text("aaaaaaaaa aaaaaaaaa aaaaaaaaa"), "t"), Spacer(), tagged(Text("NEW").padding(4), "badge")},
                       {.spacing = 0});
       },
       {{"t", Rect{0, 34, 123.5, 32}}, {"badge", Rect{172.5, 38, 27.5, 24}}}},
      {"a stack placed at the width it asked for gives a nested row the length it measured",
       {300, 100},
       [] {
         // The inner row is 10 + 4 + 26 = 40 wide and the outer 40 + 6 + 32.5 = 78.5, so it starts
         // at (300 - 78.5) / 2 = 110.75. "beta" follows 14 further on at 124.75, still on one
         // line, and "local" at 156.75.
         return HStack({HStack({Fill(blackColor).frame(10.0, 10.0), tagged(Text("beta"), "b")}, {.spacing = 4}), tagged(Text("local"), "l")},
                       {.spacing = 6});
       },
       {{"b", Rect{124.75, 42, 26, 16}}, {"l", Rect{156.75, 42, 32.5, 16}}}},
      {"empty views and empty branches take no place and no spacing",
       {200, 100},
       [] { return HStack({tagged(Text("a"), "a"), EmptyView(), If(false, Text("x")), tagged(Text("b"), "b")}); },
       {{"a", Rect{89.5, 42, 6.5, 16}}, {"b", Rect{104, 42, 6.5, 16}}}},
      {"a flexible frame with an infinite maximum fills the offer, content leading",
       {200, 100},
       [] {
         // Only the width has a maximum, so the frame widens to 200 while its height stays the
         // text's 16. The text keeps its 13 and sits at the leading edge instead of the centre.
         return tagged(tagged(Text("ab"), "t").frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()}), "f");
       },
       {{"f", Rect{0, 42, 200, 16}}, {"t", Rect{0, 42, 13, 16}}}},
      {"a flexible frame clamps the offer to its maximum",
       {200, 100},
       [] {
         // The offer of 200 by 100 is cut to 120 by 20 and centred at 40, 40. The ideal width has
         // no say while there is an offer to clamp.
         return tagged(Fill(blackColor).frame(FlexibleFrame{.minWidth = 50, .idealWidth = 80, .maxWidth = 120, .minHeight = 10,
                                                            .maxHeight = 20}),
                       "f");
       },
       {{"f", Rect{40, 40, 120, 20}}}},
      {"unproposed, a flexible frame takes its ideal width and the child's height",
       {200, 100},
       [] {
         // The same frame as in the fixture before, but fixedSize() withdraws the offer on both
         // axes. The width is then the ideal 80 and not the maximum 120, and the height comes out
         // at 10.
         return tagged(Fill(blackColor)
                           .frame(FlexibleFrame{.minWidth = 50, .idealWidth = 80, .maxWidth = 120, .minHeight = 10, .maxHeight = 20})
                           .fixedSize(),
                       "f");
       },
       {{"f", Rect{60, 45, 80, 10}}}},
      {"a minimum height raises a short child's frame",
       {200, 100},
       [] { return tagged(tagged(Text("a"), "t").frame(FlexibleFrame{.minHeight = 40}), "f"); },
       {{"f", Rect{96.75, 30, 6.5, 40}}, {"t", Rect{96.75, 42, 6.5, 16}}}},
      {"padding per edge",
       {200, 100},
       [] { return tagged(tagged(Text("ab"), "t").padding(EdgeInsets{1, 2, 3, 4}), "p"); },
       {{"p", Rect{90.5, 40, 19, 20}}, {"t", Rect{92.5, 41, 13, 16}}}},
      {"padding on the named edges only",
       {200, 100},
       [] { return tagged(tagged(Text("ab"), "t").padding(EdgeSet::horizontal, 10), "p"); },
       {{"p", Rect{83.5, 42, 33, 16}}, {"t", Rect{93.5, 42, 13, 16}}}},
      {"an exact frame centres its child",
       {200, 100},
       [] { return tagged(tagged(Text("ab"), "t").frame(50.0, 30.0), "f"); },
       {{"f", Rect{75, 35, 50, 30}}, {"t", Rect{93.5, 42, 13, 16}}}},
      {"an exact width wraps text; the height is the text's",
       {200, 100},
       [] { return tagged(tagged(Text("hello world"), "t").frame(40.0, std::nullopt), "f"); },
       {{"f", Rect{80, 34, 40, 32}}, {"t", Rect{83.75, 34, 32.5, 32}}}},
      {"fixed size keeps text on one line past its frame",
       {200, 100},
       [] { return tagged(tagged(Text("hello world"), "t").fixedSize(true, false), "x").frame(40.0, std::nullopt); },
       {{"x", Rect{64.25, 42, 71.5, 16}}}},
      {"an overlay aligned bottom-trailing over its content",
       {200, 100},
       [] { return tagged(Fill(blackColor), "base").frame(100.0, 50.0).overlay(tagged(Text("x"), "o"), Alignment::bottomTrailing()); },
       {{"base", Rect{50, 25, 100, 50}}, {"o", Rect{143.5, 59, 6.5, 16}}}},
      {"a background takes its content's size",
       {200, 100},
       [] { return Text("abc").padding(4).background(tagged(Fill(blackColor), "bg")); },
       {{"bg", Rect{86.25, 38, 27.5, 24}}}},
      {"first-baseline alignment lines up texts of two sizes",
       {200, 100},
       [] {
         // The title is the taller, so its 27 is centred in the window at 36.5. The caption starts
         // 11.1 below that, the distance between the two baselines within their own lines; aligned
         // by centres it would start at 44.
         return HStack({tagged(Text("a").font(caption()), "small"), tagged(Text("b").font(title()), "big")},
                       {.alignment = VerticalAlignment::firstTextBaseline, .spacing = 0});
       },
       {{"small", Rect{92, 47.6, 5, 12}}, {"big", Rect{97, 36.5, 11, 27}}}},
      {"layout priority takes the room first; the other child wraps",
       {100, 100},
       [] {
         return HStack({tagged(Text("aaaa aaaa"), "low"), tagged(Text("bbbb bbbb"), "high").layoutPriority(1)}, {.spacing = 0});
       },
       {{"low", Rect{7.75, 34, 26, 32}}, {"high", Rect{33.75, 42, 58.5, 16}}}},
      {"a Z stack aligns its children top-leading",
       {200, 100},
       [] { return ZStack({tagged(Fill(blackColor).frame(50.0, 50.0), "c"), tagged(Text("a"), "t")}, Alignment::topLeading()); },
       {{"c", Rect{75, 25, 50, 50}}, {"t", Rect{75, 25, 6.5, 16}}}},
      {"a geometry reader builds its content from the size it is offered",
       {200, 100},
       [] {
         // The text shows the width the builder was given: "120", three characters, 19.5 wide. The
         // content sits at the reader's top leading corner and is not centred in it.
         return tagged(GeometryReader([](Size size) { return tagged(Text(std::to_string(int(size.width))), "t"); }), "g")
             .frame(120.0, 60.0);
       },
       {{"g", Rect{40, 20, 120, 60}}, {"t", Rect{40, 20, 19.5, 16}}}},
      {"a lazy stack builds only the rows in sight",
       {200, 100},
       [] { return ScrollView(LazyVStack(rows(1000, 20), {.spacing = 0})); },
       {{"row-0", Rect{83.75, 0, 32.5, 20}}, {"row-4", Rect{83.75, 80, 32.5, 20}}, {"row-6", std::nullopt}, {"row-999", std::nullopt}}},
      {"a lazy grid of two flexible columns",
       {100, 100},
       [] {
         // The columns share what the gap of 10 leaves: (100 - 10) / 2 = 45, so the second starts
         // at 55. Rows are 10 high and 10 apart, which puts cell 5, in the third row and second
         // column, at 55, 40.
         std::vector<int> ids{0, 1, 2, 3, 4, 5};
         return ScrollView(LazyVGrid({GridItem::flexible(), GridItem::flexible()},
                                     ForEach(ids, [](int i) { return i; },
                                             [](int i) { return Fill(blackColor).frame(std::nullopt, 10.0).accessibilityIdentifier("cell-" + std::to_string(i)); }),
                                     10));
       },
       {{"cell-0", Rect{0, 0, 45, 10}}, {"cell-1", Rect{55, 0, 45, 10}}, {"cell-2", Rect{0, 20, 45, 10}}, {"cell-5", Rect{55, 40, 45, 10}}}},
      // Size 20: 10 a character, 24 a line; at 16 (0.8): 8 a character, 20 a line.
      {"a one-line text too wide for its width shrinks its font until it fits",
       {80, 100},
       [] { return tagged(Text("abcdefghij").font(Font::system(20, FontWeight::regular)).lineLimit(1), "t").minimumScaleFactor(0.7); },
       {{"t", Rect{0, 40, 80, 20}}}},
      {"it shrinks no further than its factor, and is cut there",
       {50, 100},
       [] { return tagged(Text("abcdefghij").font(Font::system(20, FontWeight::regular)).lineLimit(1), "t").minimumScaleFactor(0.7); },
       {{"t", Rect{0.5, 41.5, 49, 17}}}},  // seven characters of 7 on its line
      {"a text that fits keeps its size, and one without a factor is cut at its size",
       {80, 100},
       [] {
         // "abc" needs 30 of the 80 offered, so its factor never comes into play and it keeps its
         // line of 24. The ten characters need 100 and have no factor to shrink by, so they are
         // cut at 80, also 24 high.
         return VStack({tagged(Text("abc").font(Font::system(20, FontWeight::regular)), "fits").minimumScaleFactor(0.5),
                        tagged(Text("abcdefghij").font(Font::system(20, FontWeight::regular)).lineLimit(1), "cut")},
                       {.spacing = 0});
       },
       {{"fits", Rect{25, 26, 30, 24}}, {"cut", Rect{0, 50, 80, 24}}}},
      {"a fitting scroll view is as tall as its content",
       {100, 200},
       [] { return tagged(FittingScrollView(Fill(blackColor).frame(std::nullopt, 30.0), 120), "s"); },
       {{"s", Rect{0, 85, 100, 30}}}},
      {"up to its maximum",
       {100, 200},
       [] { return tagged(FittingScrollView(Fill(blackColor).frame(std::nullopt, 300.0), 120), "s"); },
       {{"s", Rect{0, 40, 100, 120}}}},
      {"and to what it is offered, beside a header in a stack",
       {100, 200},
       [] {
         // No maximum is given here, so the limit is the offer: the header takes 50 of the 200 and
         // the scroll view the remaining 150, although its content is 300 high.
         return VStack({tagged(Fill(blackColor).frame(std::nullopt, 50.0), "header"),
                        tagged(FittingScrollView(Fill(blackColor).frame(std::nullopt, 300.0)), "s")},
                       {.spacing = 0});
       },
       {{"header", Rect{0, 0, 100, 50}}, {"s", Rect{0, 50, 100, 150}}}},
      {"a plain scroll view takes all it is offered",
       {100, 200},
       [] { return tagged(ScrollView(Fill(blackColor).frame(std::nullopt, 30.0)), "s"); },
       {{"s", Rect{0, 0, 100, 200}}}},
  };
  return table;
}

// Gives each fixture a graph of its own, so no size or state carries over from one to the next,
// then looks its nodes up by identifier and compares their frames.
TEST(LayoutFixtures, EachFixtureGetsItsFrames) {
  for (const auto& fixture : fixtures()) {
    SCOPED_TRACE(fixture.name);
    GraphHarness harness(fixture.view(), fixture.window);
    for (const auto& [identifier, expected] : fixture.frames) {
      Node* node = harness.graph.findByIdentifier(identifier);
      // No frame means the node must be missing from the graph, not merely out of sight. In the
      // lazy list row-6 would start at 120, below a window 100 high.
      if (!expected) {
        EXPECT_EQ(node, nullptr) << identifier << " should not be built";
        continue;
      }
      // A missing node ends the whole test here, later fixtures included, since the lines below
      // read through the pointer. A wrong frame only records a failure and the loop goes on.
      ASSERT_NE(node, nullptr) << identifier << "\n" << harness.graph.dump();
      const Rect& f = node->frame();
      // Compared with a tolerance because positions such as 47.6 are sums of fractions that a
      // double does not hold exactly.
      EXPECT_NEAR(f.x, expected->x, 1e-6) << identifier << "\n" << harness.graph.dump();
      EXPECT_NEAR(f.y, expected->y, 1e-6) << identifier;
      EXPECT_NEAR(f.width, expected->width, 1e-6) << identifier;
      EXPECT_NEAR(f.height, expected->height, 1e-6) << identifier;
    }
  }
}

// A text cut at its line limit shrinks as little as lets it fit: the scale drawn is the one
// measured, and a text of several lines shrinks until its words fit on the lines it may take.
TEST(TextFitting, TheTextShrinksAsLittleAsLetsItFitItsLines) {
  // Ten characters of 10 need 100 and have 80, so the scale must be 0.8, which lies above the
  // floor of 0.7.
  GraphHarness harness(tagged(Text("abcdefghij").font(Font::system(20, FontWeight::regular)).lineLimit(1), "t").minimumScaleFactor(0.7),
                       {80, 100});
  EXPECT_NEAR(harness.find("t").textScale, 0.8, 1e-6);
  // The same graph is laid out again in a wider window, so the scale of 0.8 left on the node by
  // the first layout has to be replaced.
  harness.size = {200, 100};
  harness.refresh();
  EXPECT_EQ(harness.find("t").textScale, 1) << "with room again it takes its own size";
  EXPECT_EQ(harness.frame("t").size(), (Size{100, 24}));

  // Size 20 on at most two lines 60 wide: "abcd efgh" shares a line only at a scale of 2/3 or less.
  const FixedMetricsTextMeasurer measurer;
  // From here the measurer is called directly, without a graph. Each word is 40 wide at size 20
  // and two with their space are 90, so a width of 60 takes one word a line, three lines in all,
  // against a limit of two.
  TextSpec spec{"abcd efgh ijkl"};
  spec.font = Font::system(20, FontWeight::regular);
  spec.lineLimit = 2;
  EXPECT_TRUE(measurer.measureFitting(spec, 60).truncated) << "no factor: it is cut at its own size";
  spec.minimumScaleFactor = 0.5;
  const TextMetrics fitted = measurer.measureFitting(spec, 60);
  EXPECT_FALSE(fitted.truncated);
  // The lower bound shows that the search stops just under the largest scale that fits, 60 / 90,
  // and does not drop to the floor of 0.5.
  EXPECT_GT(fitted.scale, 0.66);
  EXPECT_LE(fitted.scale, 2.0 / 3);
  EXPECT_EQ(fitted.size.height, 32) << "two lines of the shrunk font";
  // At 0.8 two words still need 72 of the 60, so no permitted scale fits. The text stays at the
  // floor and is cut there.
  spec.minimumScaleFactor = 0.8;
  const TextMetrics floored = measurer.measureFitting(spec, 60);
  EXPECT_TRUE(floored.truncated);
  EXPECT_DOUBLE_EQ(floored.scale, 0.8);
  // Without a width there is no wrapping, so the three words stand on one line, within the limit
  // of two.
  EXPECT_FALSE(measurer.measureFitting(spec, std::nullopt).truncated) << "unwrapped, nothing shrinks";
}

// The text attributes below a modifier: slant, equal-width digits, the shrink factor and the tint
// reach the views inside it and no others.
TEST(TextFitting, FontTraitsShrinkFactorAndTintReachOnlyTheViewsBelow) {
  // Builds nothing; its body copies the tint of its environment out to the test. The slot is
  // shared because the graph evaluates the view, while the test keeps only the pointer.
  struct TintProbe {
    std::shared_ptr<std::optional<Color>> seen;
    AnyView body(ViewContext& context) const {
      *seen = context.environment().tint;
      return EmptyView();
    }
  };
  auto inside = std::make_shared<std::optional<Color>>(), outside = std::make_shared<std::optional<Color>>();
  const Color accent{0.2, 0.4, 0.9, 1};
  // The modifiers are set on the inner stack and not on its children, so each value has to travel
  // down to the text and the probe. The second text and probe are siblings of that stack and must
  // see none of them.
  GraphHarness harness(VStack({VStack({tagged(Text("12:05"), "clock"), AnyView(TintProbe{inside})})
                                   .font(Font::system(TextStyle::caption).italic().monospacedDigit())
                                   .minimumScaleFactor(0.6)
                                   .tint(accent),
                               tagged(Text("plain"), "plain"), AnyView(TintProbe{outside})}),
                       {200, 100});
  const auto& clock = *harness.find("clock").payloadAs<TextSpec>();
  EXPECT_TRUE(clock.font.isItalic);
  EXPECT_TRUE(clock.font.hasMonospacedDigits);
  // Slant and equal-width digits are added to the caption font without changing its 10 points.
  EXPECT_EQ(clock.font.pointSize(), 10);
  EXPECT_DOUBLE_EQ(clock.minimumScaleFactor, 0.6);
  EXPECT_TRUE(*inside == accent);
  const auto& plain = *harness.find("plain").payloadAs<TextSpec>();
  EXPECT_FALSE(plain.font.isItalic);
  EXPECT_FALSE(plain.font.hasMonospacedDigits);
  // A factor of 1 is the value without the modifier: the text may not shrink at all.
  EXPECT_DOUBLE_EQ(plain.minimumScaleFactor, 1);
  EXPECT_FALSE(outside->has_value());
}

// A node measured under two proposals, then changed, is measured afresh: its emptied size cache
// must not answer with a size of the old content.
TEST(LayoutCache, AChangedContentIsMeasuredAgain) {
  // Scrolls sideways only, so the strip can be wider than the window and its frame shows the width
  // it asked for.
  struct Strip {
    double width;
    bool operator==(const Strip&) const = default;
    AnyView body() const { return ScrollView(Fill(blackColor).frame(width, 50.0).accessibilityIdentifier("strip"), {true, false}); }
  };
  GraphHarness harness(Strip{1000}, {200, 50});
  // The same graph gets a view of the same type with another width, so there are earlier
  // measurements that could be wrongly reused.
  harness.graph.setRoot(Strip{400});
  harness.refresh();
  // 400 differs from both the old 1000 and the window's 200, so neither a stale size nor the
  // viewport's can pass for it.
  EXPECT_EQ(harness.frame("strip").width, 400);
}

// A geometry reader's content is made while it is laid out; a view made in it later, when its
// state changes, is laid out too (the reader must not keep its ancestors from being placed again).
TEST(LayoutCache, ContentAddedToAGeometryReaderLaterIsLaidOut) {
  // The state is created in the body but read inside the reader's closure, which runs during
  // layout. The tap therefore changes content that is made only when the reader is laid out, and
  // "late" does not exist before it.
  struct Reader {
    bool operator==(const Reader&) const = default;
    AnyView body(ViewContext& context) const {
      const auto shown = context.state(false);
      return GeometryReader([shown](Size size) {
               return ZStack({Fill(blackColor).frame(size.width, size.height),
                              shown.get() ? Text("shown").accessibilityIdentifier("late") : AnyView()});
             })
          .padding(4)
          .onTapGesture([shown] { shown.set(true); });
    }
  };
  GraphHarness harness(Reader{}, {200, 100});
  // A press and a release at the same point, the middle of the window, make the tap that sets the
  // state; the refresh then applies it.
  harness.graph.pointerPressed({100, 50});
  harness.graph.pointerReleased({100, 50});
  harness.refresh();
  EXPECT_GT(harness.frame("late").width, 0) << harness.graph.dump();
}

TEST(LazyLayout, ScrollingBuildsTheRowsComingIntoSightAndReleasesTheOthers) {
  GraphHarness harness(ScrollView(LazyVStack(rows(1000, 20), {.spacing = 0})), {200, 100});
  // Rows are 20 high with no spacing, so an offset of 5000 puts row 5000 / 20 = 250 at the top and
  // row 254 at 80, the last one wholly in the window.
  EXPECT_TRUE(harness.graph.scrolled({100, 50}, {0, 5000}));
  // The rows for the new offset are built during layout, so this has to come before any of them is
  // looked up.
  harness.graph.layout(harness.size);
  EXPECT_EQ(harness.graph.findByIdentifier("row-0"), nullptr);
  EXPECT_EQ(harness.frame("row-250").y, 0);
  EXPECT_EQ(harness.frame("row-254").y, 80);
  // The end of the content stops the scroll.
  harness.graph.scrolled({100, 50}, {0, 1e9});
  harness.graph.layout(harness.size);
  // The content is 20000 high and the window 100, so the offset stops at 19900 and the last row,
  // which starts at 19980, shows at 80.
  EXPECT_EQ(harness.frame("row-999").y, 80);
  // The scroll view is the harness's whole view, hence the graph's root. Its content height counts
  // all 1000 rows, though only those near the window are built.
  const auto* scroll = &harness.graph.root();
  EXPECT_EQ(scroll->contentSize.height, 20000);
}

TEST(LazyLayout, ScrollToPutsTheTargetRowAtTheAnchor) {
  // The target is optional so that the list can first be laid out at its top and then be given a
  // row to scroll to.
  struct Page {
    std::optional<Identity> target;
    bool operator==(const Page&) const = default;
    AnyView body() const { return ScrollView(LazyVStack(rows(1000, 20), {.spacing = 0}).scrollTo(target)); }
  };
  GraphHarness harness(Page{}, {200, 100});
  harness.graph.setRoot(Page{Identity(500)});
  harness.refresh();
  // Centred: the row's middle at the viewport's middle.
  EXPECT_EQ(harness.frame("row-500").y, 40);
}

}  // namespace
}  // namespace kivo::ui_core
