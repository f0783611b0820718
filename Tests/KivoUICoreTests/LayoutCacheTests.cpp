// The layout's size cache across evaluations: an observed view evaluated again lays out from fresh
// sizes, never from the ones measured before its invalidation; and across layouts at other sizes and
// after a change deep inside, whatever the cache leaves unmeasured lays out as a fresh graph does.

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "KivoUICore/Animation.hpp"
#include "KivoUICore/ObservableObject.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "NodeTree.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "ViewTestSupport.hpp"

namespace kivo::ui_core {
namespace {

struct SameTextCounter final : ObservableObject {
  int value = 0;
  void bump() { publish(value, value + 1); }
};

// A row that reads the counter (its text changes once, then stays) inside a view that reads it too.
struct CountedRow {
  std::shared_ptr<SameTextCounter> counter;
  bool operator==(const CountedRow&) const = default;
  AnyView body(ViewContext& context) const {
    context.observe(counter);
    return HStack({Symbol("x"), Text(counter->value == 0 ? "Loading" : "80% done")}, {.spacing = 3}).padding(3).accessibilityIdentifier("row");
  }
};
struct CountedPage {
  std::shared_ptr<SameTextCounter> counter;
  bool operator==(const CountedPage&) const = default;
  AnyView body(ViewContext& context) const {
    context.observe(counter);
    return AnyView(CountedRow{counter});
  }
};

TEST(LayoutCache, AViewEvaluatedAgainKeepsItsSizeForTheSameProposal) {
  platform::async::ScopedMainActor main;
  auto counter = std::make_shared<SameTextCounter>();
  ViewGraph graph(AnyView(CountedPage{counter}));
  graph.layout({500, 100});
  counter->bump();
  main.runUntilIdle();
  graph.update();
  graph.layout({500, 100});
  const Rect first = graph.findByIdentifier("row")->frame();
  ASSERT_GT(first.width, 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    counter->bump();
    main.runUntilIdle();
    graph.update();
    graph.layout({500, 100});
    EXPECT_EQ(graph.findByIdentifier("row")->frame(), first);
  }
}

// Empty until the counter moves, then a line of text.
struct AppearingLine {
  std::shared_ptr<SameTextCounter> counter;
  bool operator==(const AppearingLine&) const = default;
  AnyView body(ViewContext& context) const {
    context.observe(counter);
    if (counter->value == 0) return EmptyView();
    return Text("Which configuration?").accessibilityIdentifier("line");
  }
};

// A stack lays out the children of a group of several as its own and never places the group; a
// view below such a group that gains content is laid out all the same.
TEST(LayoutCache, ContentAppearingBelowAGroupOfSeveralIsLaidOut) {
  platform::async::ScopedMainActor main;
  auto counter = std::make_shared<SameTextCounter>();
  ViewGraph graph(VStack({Text("Header"), Group({Text("Above"), AnyView(AppearingLine{counter}).padding(4)})}));
  graph.layout({400, 300});
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    counter->bump();
    main.runUntilIdle();
    graph.update();
    graph.layout({400, 300});
    const Rect line = graph.findByIdentifier("line")->frame();
    EXPECT_GT(line.width, 0);
    EXPECT_GT(line.y, 0);
  }
}

// A banner shown while the counter is even: the view's whole body is the condition.
struct Banner {
  std::shared_ptr<SameTextCounter> counter;
  bool operator==(const Banner&) const = default;
  AnyView body(ViewContext& context) const {
    context.observe(counter);
    return If(counter->value % 2 == 0, Text("Error").accessibilityIdentifier("banner"));
  }
};

// A view laid out, then left out of its stack while it shows nothing, is laid out again when it
// shows something again, however often it comes and goes.
TEST(LayoutCache, AViewShownAgainAfterShowingNothingIsLaidOut) {
  platform::async::ScopedMainActor main;
  auto counter = std::make_shared<SameTextCounter>();
  ViewGraph graph(VStack({Text("Header"), AnyView(Banner{counter})}));
  graph.layout({400, 300});
  const Rect shown = graph.findByIdentifier("banner")->frame();
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    counter->bump();
    main.runUntilIdle();
    graph.update();
    graph.layout({400, 300});
    const Node* banner = graph.findByIdentifier("banner");
    if (round % 2 == 1) {
      EXPECT_EQ(banner, nullptr);
    } else {
      ASSERT_NE(banner, nullptr);
      EXPECT_EQ(banner->frame(), shown);
    }
  }
}


// Every node's frame, in tree order, and whether it was placed.
std::vector<std::pair<Rect, bool>> framesOf(const ViewGraph& graph) {
  std::vector<std::pair<Rect, bool>> frames;
  testing::collectNodes(graph.root(), [&](const Node& node) { frames.emplace_back(node.frame(), node.placed); });
  return frames;
}

std::vector<std::pair<Rect, bool>> freshFrames(const AnyView& view, Size size) {
  ViewGraph fresh(view);
  fresh.layout(size);
  return framesOf(fresh);
}

AnyView box(double width, double height) { return Fill(blackColor).frame(width, height); }

using ViewMakers = std::vector<std::pair<const char*, std::function<AnyView()>>>;

// Lays each view out in turn at each size, and after each layout checks the graph against a fresh
// graph of the view laid out at that size.
void checkRelayouts(const ViewMakers& views, const std::vector<Size>& sizes,
                    const std::function<void(const ViewGraph& graph, const ViewGraph& fresh)>& check) {
  for (const auto& [name, make] : views) {
    SCOPED_TRACE(name);
    ViewGraph graph(make());
    for (const Size size : sizes) {
      SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
      graph.layout(size);
      ViewGraph fresh(make());
      fresh.layout(size);
      check(graph, fresh);
    }
  }
}

// Each view laid out in turn at each size lays out as a fresh graph of it does at that size.
void expectRelayoutsMatchFreshLayouts(const ViewMakers& views, const std::vector<Size>& sizes) {
  checkRelayouts(views, sizes, [](const ViewGraph& graph, const ViewGraph& fresh) { EXPECT_EQ(framesOf(graph), framesOf(fresh)); });
}

// Views whose parts are of a fixed size on both axes, on one, or on none, side by side and nested:
// the cache answers a part of fixed size from one entry whatever it is offered, and must not do so
// for a part whose size follows the offer, however deep the part sits.
TEST(LayoutCache, RelayoutsAtOtherSizesMatchAFreshLayout) {
  platform::async::ScopedMainActor main;
  const ViewMakers views = {
      {"boxes beside a text and a spacer",
       [] { return HStack({box(20, 20), Text("a text that wraps when the row is narrow"), Spacer(), box(20, 30)}); }},
      {"a flexible colour three stacks below fixed boxes",
       [] {
         return VStack({HStack({box(10, 10), VStack({box(30, 5), HStack({box(5, 5), Fill(blackColor)})}), box(10, 40)}),
                        box(50, 10)});
       }},
      {"frames fixing one axis of a text and of a colour",
       [] {
         return HStack({Text("fifty points wide, as tall as it wraps").frame(50.0, std::nullopt),
                        Fill(blackColor).frame(std::nullopt, 12.0), Text("short").frame(std::nullopt, 30.0)});
       }},
      {"fixed size on one axis, padding and layers",
       [] {
         return VStack({Fill(blackColor).frame(FlexibleFrame{.idealWidth = 40}).fixedSize(true, false),
                        box(30, 10).padding(6).background(Fill(blackColor)),
                        Text("an overlaid text").overlay(box(8, 8)), ZStack({box(25, 25), Fill(blackColor)})});
       }},
      {"a flexible frame around fixed boxes",
       [] { return HStack({HStack({box(10, 10), box(12, 10)}).frame(FlexibleFrame{.maxWidth = infinity}), box(10, 10)}); }},
  };
  const std::vector<Size> sizes = {{300, 200}, {120, 200}, {300, 80}, {40, 40}, {500, 300}, {300, 200}};
  expectRelayoutsMatchFreshLayouts(views, sizes);
}

AnyView fixedRows(int count) {
  std::vector<int> ids(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ids[std::size_t(i)] = i;
  return ForEach(ids, [](int i) { return i; }, [](int) { return box(100, 20); });
}

// Content of a fixed size that a window of another size centres elsewhere moves whole, each frame
// by its placer's new origin, and lays out as a fresh graph does: to the same frames, fractional
// origins included, and to the same rows of a lazy list for the part of it the window now shows.
TEST(LayoutCache, ContentMovedByTheWindowLaysOutAsAFreshGraph) {
  platform::async::ScopedMainActor main;
  const ViewMakers views = {
      {"nested stacks of fixed boxes, padded, layered, grouped and aligned",
       [] {
         return VStack({HStack({box(10, 10), box(12, 6).padding(3), Group({box(5, 5), box(7, 9)})}, {.spacing = 0.7}),
                        ZStack({box(30, 20), box(8, 8)}).overlay(box(4, 4)).background(box(30, 20)),
                        Text("a caption").frame(80.0, 14.0), HStack({box(3.3, 3), box(0.3, 7)}).frame(11.1, 9.0)},
                       {.spacing = 1.1});
       }},
      {"a lazy list in a frame taller than the window",
       [] { return VStack({box(40, 10), ScrollView(LazyVStack(fixedRows(60), {.spacing = 0})).frame(120.0, 500.0)}); }},
      {"a geometry reader's content",
       [] { return GeometryReader([](Size size) { return box(size.width / 3, size.height / 2); }).frame(61.0, 40.0); }},
  };
  const std::vector<Size> sizes = {{300, 200}, {301, 200}, {420.5, 260.25}, {333.3, 250.7}, {420, 900}, {300.1, 201}, {300, 200}};
  expectRelayoutsMatchFreshLayouts(views, sizes);
}

// A box of nested stacks of fixed boxes whose width is its state.
struct ResizableBox {
  std::optional<State<double>>* handle;
  bool operator==(const ResizableBox&) const = default;
  AnyView body(ViewContext& context) const {
    auto width = context.state(10.0);
    *handle = width;
    return box(width.get(), 10);
  }
};

AnyView nestedBoxes(const AnyView& changing, double changingWidth, bool withChanging) {
  std::vector<AnyView> columns;
  for (int column = 0; column < 4; ++column) {
    std::vector<AnyView> rows;
    for (int row = 0; row < 3; ++row) {
      std::vector<AnyView> boxes;
      for (int i = 0; i < 3; ++i) {
        if (column == 1 && row == 1 && i == 0) boxes.push_back(withChanging ? changing : box(changingWidth, 10));
        else boxes.push_back(box(6.0 + i * 2, 4.0 + row * 3));
      }
      rows.push_back(HStack(std::move(boxes), {.spacing = 1}));
    }
    columns.push_back(VStack(std::move(rows), {.spacing = 2}));
  }
  return HStack({VStack({HStack(std::move(columns), {.spacing = 3}), Text("a caption below the boxes")}), Spacer()});
}

// A box that grows or shrinks changes the offers to the stacks after it, which the cache answered
// from their first measuring: they are measured again, and everything lays out as a fresh graph of
// the new width does.
TEST(LayoutCache, ABoxChangingDeepInsideLaysOutAsAFreshGraph) {
  platform::async::ScopedMainActor main;
  std::optional<State<double>> handle;
  ViewGraph graph(nestedBoxes(AnyView(ResizableBox{&handle}), 0, true));
  const Size size{260, 120};
  graph.layout(size);
  for (const double width : {30.0, 4.0, 80.0, 10.0, 200.0}) {
    SCOPED_TRACE(width);
    handle->set(width);
    main.runUntilIdle();
    graph.update();
    graph.layout(size);
    // The fresh graph has a plain box where ours has the view holding the state, which lays out as
    // its box: that view is left out.
    std::vector<std::pair<Rect, bool>> ours;
    testing::collectNodes(graph.root(), [&](const Node& node) {
      if (node.viewType != &typeid(ResizableBox)) ours.emplace_back(node.frame(), node.placed);
    });
    const auto fresh = freshFrames(nestedBoxes({}, width, false), size);
    EXPECT_EQ(ours, fresh);
  }
}

// What drawing, hit testing and assistive technologies see of a graph: each drawn item's kind,
// rectangle and bounds; the frames of the nodes hit at the middle of each; every element's frame.
struct Seen {
  std::vector<std::tuple<DisplayItem::Kind, Rect, Rect>> items;
  std::vector<std::vector<Rect>> hits;
  std::vector<Rect> elements;
  bool operator==(const Seen&) const = default;
};

void collectElementFrames(const AccessibilityElement& element, std::vector<Rect>& out) {
  out.push_back(element.frame);
  for (const auto& child : element.children) collectElementFrames(child, out);
}

// Whether a node is drawn at its frame: no offset or scale on it or above it.
bool drawnAtItsFrame(const Node* node) {
  for (; node; node = node->parent)
    for (const Effect& effect : node->effects)
      if (effect.kind == Effect::Kind::offset || effect.kind == Effect::Kind::scale) return false;
  return true;
}

// Each text is drawn, hit and read where its frame is in the window.
void expectTextsAtTheirFrames(const ViewGraph& graph) {
  for (const auto& item : graph.displayList().items) {
    if (item.kind != DisplayItem::Kind::text) continue;
    const Node* text = graph.node(item.node);
    ASSERT_NE(text, nullptr);
    const Rect frame = text->frame();
    EXPECT_EQ(item.rect, frame);
    const auto hits = graph.hitTest({frame.midX(), frame.midY()});
    if (drawnAtItsFrame(text)) {
      EXPECT_TRUE(!hits.empty() && hits.front() == text) << text->payloadAs<TextSpec>()->text;
    }
  }
  const AccessibilityElement tree = graph.accessibilityTree();
  std::vector<const AccessibilityElement*> stack{&tree};
  while (!stack.empty()) {
    const AccessibilityElement* element = stack.back();
    stack.pop_back();
    for (const auto& child : element->children) stack.push_back(&child);
    const Node* node = graph.node(element->node);
    if (node && node->kind == NodeKind::text && drawnAtItsFrame(node)) {
      EXPECT_EQ(element->frame, node->frame());
    }
  }
}

Seen seenIn(const ViewGraph& graph) {
  Seen seen;
  for (const auto& item : graph.displayList().items) {
    if (item.kind == DisplayItem::Kind::pop) continue;
    seen.items.emplace_back(item.kind, item.rect, item.bounds);
    std::vector<Rect> hit;
    for (const Node* node : graph.hitTest({item.rect.midX(), item.rect.midY()})) hit.push_back(node->frame());
    seen.hits.push_back(std::move(hit));
  }
  collectElementFrames(graph.accessibilityTree(), seen.elements);
  return seen;
}

// Frames are kept relative to the views that place them, and drawing, hit testing and the
// accessibility tree find them in the window's coordinates on their way down the tree: after the
// window moved the content, through groups laid out as their stack's own, effects, a scroll view
// and a lazy list, they see what they see of a fresh graph.
TEST(LayoutCache, MovedContentDrawsHitsAndReadsAsAFreshGraph) {
  platform::async::ScopedMainActor main;
  const ViewMakers views = {
      {"texts, groups and effects in stacks",
       [] {
         return VStack({HStack({Text("first").onTapGesture([] {}), Group({box(5, 5), Text("grouped").accessibilityLabel("g")}),
                                fixedRows(2)},
                               {.spacing = 0.7}),
                        box(30, 20).offset(3.5, -2).overlay(Text("over").scaleEffect(1.5)),
                        ZStack({box(30, 20), Button("press", [] {})}).padding(2.2)},
                       {.spacing = 1.1});
       }},
      {"a lazy list in a scroll view",
       [] { return VStack({Text("title"), ScrollView(LazyVStack(fixedRows(60), {.spacing = 0.5})).frame(120.0, 300.0)}); }},
  };
  const std::vector<Size> sizes = {{300, 200}, {301, 200}, {420.5, 260.25}, {333.3, 250.7}, {420, 900}, {300, 200}};
  checkRelayouts(views, sizes, [](const ViewGraph& graph, const ViewGraph& fresh) {
    EXPECT_EQ(seenIn(graph), seenIn(fresh));
    expectTextsAtTheirFrames(graph);
  });
}

// A view fading out keeps the frame it had while the rest of the window moves on: the stack it
// left shrinks and the window grows, and the view is still drawn where it was.
TEST(LayoutCache, AViewBeingRemovedStaysWhereItWasWhileTheRestMoves) {
  struct Panel {
    bool shown;
    bool operator==(const Panel&) const = default;
    AnyView body() const {
      return VStack({box(40, 10).accessibilityIdentifier("first"), If(shown, VStack({box(50, 30), Text("inside")}).transition(Transition::opacity()).accessibilityIdentifier("panel"))});
    }
  };
  GraphHarness harness(Panel{true});
  const Rect panel = harness.frame("panel");
  const Rect first = harness.frame("first");
  std::vector<Rect> drawn;
  for (const auto& item : harness.graph.displayList().items)
    if (item.kind == DisplayItem::Kind::fillShape || item.kind == DisplayItem::Kind::text) drawn.push_back(item.rect);
  withAnimation(Animation::linear(1), [&] { harness.graph.setRoot(Panel{false}); });
  harness.refresh();
  ASSERT_TRUE(harness.find("panel").removing);
  for (const Size size : {Size{200, 100}, Size{333.3, 250.7}}) {
    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
    harness.graph.layout(size);
    EXPECT_EQ(harness.frame("panel"), panel);
    std::vector<Rect> now;
    for (const auto& item : harness.graph.displayList().items)
      if (item.kind == DisplayItem::Kind::fillShape || item.kind == DisplayItem::Kind::text) now.push_back(item.rect);
    // The first box moves with its stack; the panel's box and text are drawn where they were.
    EXPECT_NE(harness.frame("first"), first);
    ASSERT_EQ(now.size(), drawn.size());
    EXPECT_EQ(std::vector(now.begin() + 1, now.end()), std::vector(drawn.begin() + 1, drawn.end()));
  }
}

}  // namespace
}  // namespace kivo::ui_core
