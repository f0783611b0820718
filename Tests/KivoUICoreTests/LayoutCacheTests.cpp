// The layout's size cache across evaluations: an observed view evaluated again lays out from fresh
// sizes, never from the ones measured before its invalidation.

#include <gtest/gtest.h>

#include "KivoUICore/ObservableObject.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"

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
  const Rect first = graph.findByIdentifier("row")->frame;
  ASSERT_GT(first.width, 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    counter->bump();
    main.runUntilIdle();
    graph.update();
    graph.layout({500, 100});
    EXPECT_EQ(graph.findByIdentifier("row")->frame, first);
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
    const Rect line = graph.findByIdentifier("line")->frame;
    EXPECT_GT(line.width, 0);
    EXPECT_GT(line.y, 0);
  }
}

}  // namespace
}  // namespace kivo::ui_core
