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

}  // namespace
}  // namespace kivo::ui_core
