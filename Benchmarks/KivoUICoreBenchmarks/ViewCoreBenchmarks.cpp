// The view core's passes on pages of the sizes the workbench shows: a lazily laid-out list of
// 1 000 rows, a settings page of 200 rows, and one row's state change in a list of 1 000.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace {

using namespace kivo::ui_core;

// Builds synthetic view trees and times single passes of the view graph over them. Each benchmark
// sets up a ScopedMainActor first, gives a tree to a ViewGraph and lays it out before reading the
// root's frame or the display list. A graph created inside the timed loop makes tree building part
// of the figure; one created before the loop leaves only the repeated pass. The row types compare
// by their fields, while their changing state comes from the context passed to body.
const Color secondary{0.4, 0.4, 0.45, 1};

// A list row: icon, two lines of text, a badge, on a hover-aware background.
struct ListRow {
  int index;
  bool operator==(const ListRow&) const = default;
  AnyView body(ViewContext& context) const {
    // The hover callback copies this handle, because it can run after body has returned.
    auto hovered = context.state(false);
    // The index varies the content: row 61 is odd, so it gets doc.text, and 61 % 60 labels it 1
    // min.
    return HStack({Symbol(index % 2 ? "doc.text" : "folder"),
                   VStack({Text("Conversation " + std::to_string(index)).font(Font::system(TextStyle::body, FontWeight::medium)),
                           Text("Last message of the conversation, one line").font(Font::system(TextStyle::caption)).foregroundColor(secondary).lineLimit(1)},
                          {.alignment = HorizontalAlignment::leading, .spacing = 2}),
                   Spacer(),
                   Text(std::to_string(index % 60) + " min").font(Font::system(TextStyle::caption2))},
                  {.spacing = 8})
        .padding(EdgeInsets::symmetric(12, 6))
        .background(RoundedRectangle(8, hovered.get() ? Color{0, 0, 0, 0.06} : clearColor))
        .onHover([hovered](bool over) { hovered.set(over); })
        .accessibilityElement(AccessibilityChildBehavior::combine);
  }
};

// The ids run from 0 to count - 1, so they are unique. The count must not be negative, as the cast
// would turn it into a huge size.
AnyView lazyList(int count) {
  std::vector<int> ids(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ids[std::size_t(i)] = i;
  return ScrollView(LazyVStack(ForEach(ids, [](int i) { return i; }, [](int i) { return ListRow{i}; }), {.spacing = 0}));
}

// A settings row: symbol, title and description, and a switch-like control.
struct SettingRow {
  int index;
  bool operator==(const SettingRow&) const = default;
  AnyView body(ViewContext& context) const {
    // Every third row starts switched on: 0, 3, 6 and so on.
    auto on = context.state(index % 3 == 0);
    return HStack({Symbol("gearshape").frame(20.0, 20.0),
                   VStack({Text("Setting " + std::to_string(index)),
                           Text("What this setting changes, in a sentence that may wrap onto a second line on narrow pages.")
                               .font(Font::system(TextStyle::caption))
                               .foregroundColor(secondary)},
                          {.alignment = HorizontalAlignment::leading, .spacing = 2}),
                   Spacer(16),
                   Button(ZStack({Capsule(on.get() ? Color{0.02, 0.59, 0.41, 1} : secondary).frame(32.0, 18.0),
                                  Circle(whiteColor).frame(14.0, 14.0).offset(on.get() ? 7 : -7, 0)}),
                          [on] { on.set(!on.get()); })
                       .accessibilityRole(AccessibilityRole::toggle)},
                  {.spacing = 10})
        .padding(12)
        .background(RoundedRectangle(10, Color{1, 1, 1, 0.6}).shadow({{0, 0, 0, 0.06}, 6, 0, 3}));
  }
};

// Only whole sections of 20 are built: 200 rows give 10 sections, 210 also give 10, and fewer than
// 20 give none.
AnyView settingsPage(int rows) {
  std::vector<AnyView> sections;
  for (int section = 0; section < rows / 20; ++section) {
    std::vector<AnyView> items{Text("Section " + std::to_string(section)).font(Font::system(TextStyle::headline))};
    // Indices run on across sections, so item 5 of section 3 is row 65.
    for (int i = 0; i < 20; ++i) items.push_back(SettingRow{section * 20 + i});
    sections.push_back(VStack(std::move(items), {.alignment = HorizontalAlignment::leading, .spacing = 8}));
  }
  return ScrollView(VStack(std::move(sections), {.spacing = 24}).padding(24).frame(FlexibleFrame{.maxWidth = 720}));
}

void LazyList1000_FirstLayoutOfTheVisibleRows(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  for (auto _ : state) {
    // A new graph per iteration keeps rows laid out earlier from being reused.
    ViewGraph graph(lazyList(1000));
    graph.layout({800, 600});
    benchmark::DoNotOptimize(graph.root().frame());
  }
}
BENCHMARK(LazyList1000_FirstLayoutOfTheVisibleRows)->Unit(benchmark::kMicrosecond);

void LazyList1000_LayoutAfterScrolling(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  ViewGraph graph(lazyList(1000));
  graph.layout({800, 600});
  double direction = 1;
  int step = 0;
  for (auto _ : state) {
    // The step is counted before the test, so the first run has 399 moves of 37 points, 14 763 in
    // all, and later runs have 400.
    if (++step % 400 == 0) direction = -direction;
    graph.scrolled({400, 300}, {0, 37 * direction});
    graph.layout({800, 600});
    benchmark::DoNotOptimize(graph.root().frame());
  }
}
BENCHMARK(LazyList1000_LayoutAfterScrolling)->Unit(benchmark::kMicrosecond);

void SettingsPage200_BuildAndLayout(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  for (auto _ : state) {
    ViewGraph graph(settingsPage(200));
    graph.layout({900, 700});
    benchmark::DoNotOptimize(graph.root().frame());
  }
}
BENCHMARK(SettingsPage200_BuildAndLayout)->Unit(benchmark::kMicrosecond);

void SettingsPage200_DisplayList(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  ViewGraph graph(settingsPage(200));
  graph.layout({900, 700});
  // Declared outside the loop so that the last count can be reported as a counter.
  std::size_t items = 0;
  for (auto _ : state) {
    items = graph.displayList().items.size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["items"] = double(items);
}
BENCHMARK(SettingsPage200_DisplayList)->Unit(benchmark::kMicrosecond);

// 1 000 rows, each with its own state; one row's state changes per iteration.
struct CounterRow {
  int index;
  // Not owned: the vector must outlive the graph and hold more than index elements. Being a
  // pointer, it compares by address and keeps the defaulted equality usable.
  std::vector<std::optional<State<int>>>* handles;
  bool operator==(const CounterRow&) const = default;
  AnyView body(ViewContext& context) const {
    // Publishing the handle lets the benchmark change this row's state from outside the tree.
    auto count = context.state(0);
    (*handles)[std::size_t(index)] = count;
    return HStack({Text("Row " + std::to_string(index)), Spacer(), Text(std::to_string(count.get()))}).padding(4);
  }
};

void StateChange_OneRowOf1000(benchmark::State& state) {
  kivo::platform::async::ScopedMainActor main;
  // Declared before the graph, so it is destroyed after it. An entry stays empty until its row's
  // body has run.
  std::vector<std::optional<State<int>>> handles(1000);
  std::vector<int> ids(1000);
  for (int i = 0; i < 1000; ++i) ids[std::size_t(i)] = i;
  ViewGraph graph(VStack({ForEach(ids, [](int i) { return i; }, [&handles](int i) { return CounterRow{i, &handles}; })},
                         {.spacing = 0}));
  graph.layout({800, 30000});
  int value = 0;
  for (auto _ : state) {
    // The handle is dereferenced unchecked, so row 500's body must have run before the loop.
    // Counting up from the initial 0 makes every set a real change.
    handles[500]->set(++value);
    graph.update();
    graph.layout({800, 30000});
    benchmark::DoNotOptimize(graph.root().frame());
  }
  // Checked once, outside the timing. The quotes matter: after 250 iterations, a bare 250 would
  // also match the label Row 250.
  if (graph.dump().find("\"" + std::to_string(value) + "\"") == std::string::npos) state.SkipWithError("the row did not change");
}
BENCHMARK(StateChange_OneRowOf1000)->Unit(benchmark::kMicrosecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main.
BENCHMARK_MAIN();
