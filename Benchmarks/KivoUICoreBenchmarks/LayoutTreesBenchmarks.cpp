// The view core's layout on trees of fixed boxes, beside Yoga's on the same trees when Yoga's sources
// have been fetched (fetch_yoga.sh). Two shapes: a column of 1 000 rows of three boxes, and 10 000
// boxes in stacks nested four deep (ten to a stack, rows and columns in turn). Three operations:
// building and laying out the tree (and tearing it down), laying it out again at a new width, and
// laying it out again after one box changed its width.
//
// With Yoga, each benchmark runs both in turn in every iteration and reports each one's time per box
// and the core's time over Yoga's (ratio): a ratio is only meaningful between runs of the same
// iteration, since the machine's load changes from one moment to the next. Before timing, both
// trees are laid out and their frames compared; a benchmark whose frames differ stops with an
// error.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/ManualExecutor.hpp"

#if KIVO_WITH_YOGA
#include <yoga/Yoga.h>
#endif

namespace {

using namespace kivo::ui_core;

// ---- the trees, described once for both

struct BoxSize {
  double width;
  double height;
  bool operator==(const BoxSize&) const = default;
};

enum class Shape { column, nested };

constexpr int columnRows = 1000;
constexpr int nestedDepth = 4;
constexpr int nestedFanOut = 10;
constexpr double nestedSpacing = 2;
constexpr double rowSpacing = 8;

// The box whose width changes, by its place among the leaf boxes in tree order.
constexpr int columnChangingBox = 3 * (columnRows / 2) + 1;
constexpr int nestedChangingBox = 5555;

BoxSize columnBox(int row, int place) {
  if (place == 0) return {16, 16};
  if (place == 1) return {120.0 + (row % 7) * 10, 14};
  return {32, 12};
}
BoxSize nestedBox(int index) { return {8.0 + (index % 5) * 2, 6.0 + (index % 4) * 2}; }

int changingBox(Shape shape) { return shape == Shape::column ? columnChangingBox : nestedChangingBox; }
Size windowOf(Shape shape, bool wide) {
  if (shape == Shape::column) return {wide ? 800.0 : 640.0, 17000};
  return {wide ? 2000.0 : 1800.0, 2000};
}
// Boxes (stacks and leaves) of a shape's tree.
int boxCount(Shape shape) {
  if (shape == Shape::column) return 1 + columnRows * 4;
  int count = 0;
  for (int level = 0, width = 1; level <= nestedDepth; ++level, width *= nestedFanOut) count += width;
  return count;
}

// ---- the view core's trees

const Color boxColor{0.3, 0.4, 0.8, 1};

AnyView fixedBox(BoxSize size) { return ColorView(boxColor).frame(size.width, size.height); }

// The one box whose width a benchmark changes: a view with the width as its state.
struct ChangingBox {
  BoxSize size;
  std::optional<State<double>>* handle;
  bool operator==(const ChangingBox&) const = default;
  AnyView body(ViewContext& context) const {
    auto width = context.state(size.width);
    *handle = width;
    return fixedBox({width.get(), size.height});
  }
};

struct CoreBuilder {
  std::optional<State<double>>* handle;
  int nextBox = 0;
  int changing = -1;

  AnyView box(BoxSize size) {
    const int index = nextBox++;
    if (index == changing) return AnyView(ChangingBox{size, handle});
    return fixedBox(size);
  }

  AnyView column() {
    std::vector<AnyView> rows;
    rows.reserve(columnRows);
    for (int row = 0; row < columnRows; ++row) {
      std::vector<AnyView> boxes;
      for (int place = 0; place < 3; ++place) boxes.push_back(box(columnBox(row, place)));
      rows.push_back(HStack(std::move(boxes), {.spacing = rowSpacing}));
    }
    return VStack(std::move(rows), {.spacing = 0});
  }

  int leaf = 0;
  AnyView nested(int level) {
    if (level == nestedDepth) return box(nestedBox(leaf++));
    std::vector<AnyView> children;
    children.reserve(nestedFanOut);
    for (int i = 0; i < nestedFanOut; ++i) children.push_back(nested(level + 1));
    if (level % 2 == 0) return VStack(std::move(children), {.spacing = nestedSpacing});
    return HStack(std::move(children), {.spacing = nestedSpacing});
  }
};

AnyView coreTree(Shape shape, std::optional<State<double>>* handle) {
  CoreBuilder builder{handle};
  builder.changing = changingBox(shape);
  return shape == Shape::column ? builder.column() : builder.nested(0);
}

#if KIVO_WITH_YOGA

// The frames of the core's stacks and boxes, in tree order (the colours inside boxes and the view
// of the changing box lay out as their frames).
void coreFrames(const Node& node, std::vector<Rect>& out) {
  if (node.kind == NodeKind::hstack || node.kind == NodeKind::vstack || node.kind == NodeKind::frame)
    out.push_back(node.frame());
  for (const auto& child : node.children) coreFrames(*child, out);
}

// ---- Yoga's trees: a window node centring the tree as the core's window does

YGConfigRef yogaConfig() {
  static const YGConfigRef config = [] {
    const YGConfigRef made = YGConfigNew();
    YGConfigSetPointScaleFactor(made, 0);  // frames as computed, as the core's
    return made;
  }();
  return config;
}

YGNodeRef yogaStack(bool row, double spacing) {
  const YGNodeRef node = YGNodeNewWithConfig(yogaConfig());
  YGNodeStyleSetFlexDirection(node, row ? YGFlexDirectionRow : YGFlexDirectionColumn);
  YGNodeStyleSetAlignItems(node, YGAlignCenter);
  YGNodeStyleSetGap(node, YGGutterAll, float(spacing));
  return node;
}

struct YogaTree {
  YGNodeRef window = nullptr;
  YGNodeRef changing = nullptr;
  int nextBox = 0;
  int changingIndex = -1;
  int leaf = 0;

  YGNodeRef box(BoxSize size) {
    const YGNodeRef node = YGNodeNewWithConfig(yogaConfig());
    YGNodeStyleSetWidth(node, float(size.width));
    YGNodeStyleSetHeight(node, float(size.height));
    if (nextBox++ == changingIndex) changing = node;
    return node;
  }
  YGNodeRef column() {
    const YGNodeRef column = yogaStack(false, 0);
    for (int row = 0; row < columnRows; ++row) {
      const YGNodeRef stack = yogaStack(true, rowSpacing);
      for (int place = 0; place < 3; ++place) YGNodeInsertChild(stack, box(columnBox(row, place)), std::size_t(place));
      YGNodeInsertChild(column, stack, std::size_t(row));
    }
    return column;
  }
  YGNodeRef nested(int level) {
    if (level == nestedDepth) return box(nestedBox(leaf++));
    const YGNodeRef stack = yogaStack(level % 2 == 1, nestedSpacing);
    for (int i = 0; i < nestedFanOut; ++i) YGNodeInsertChild(stack, nested(level + 1), std::size_t(i));
    return stack;
  }

  explicit YogaTree(Shape shape) {
    changingIndex = changingBox(shape);
    window = YGNodeNewWithConfig(yogaConfig());
    YGNodeStyleSetAlignItems(window, YGAlignCenter);
    YGNodeStyleSetJustifyContent(window, YGJustifyCenter);
    YGNodeInsertChild(window, shape == Shape::column ? column() : nested(0), 0);
  }
  ~YogaTree() { YGNodeFreeRecursive(window); }
  YogaTree(const YogaTree&) = delete;
  YogaTree& operator=(const YogaTree&) = delete;

  void layout(Size size) {
    YGNodeStyleSetWidth(window, float(size.width));
    YGNodeStyleSetHeight(window, float(size.height));
    YGNodeCalculateLayout(window, float(size.width), float(size.height), YGDirectionLTR);
  }
};

void yogaFrames(YGNodeRef node, double x, double y, std::vector<Rect>& out) {
  x += YGNodeLayoutGetLeft(node);
  y += YGNodeLayoutGetTop(node);
  out.push_back({x, y, YGNodeLayoutGetWidth(node), YGNodeLayoutGetHeight(node)});
  for (std::size_t i = 0; i < YGNodeGetChildCount(node); ++i) yogaFrames(YGNodeGetChild(node, i), x, y, out);
}

// The first frame where the two trees differ, or none.
std::optional<std::string> framesDiffer(const ViewGraph& graph, const YogaTree& yoga) {
  std::vector<Rect> ours, theirs;
  coreFrames(graph.root(), ours);
  yogaFrames(YGNodeGetChild(yoga.window, 0), 0, 0, theirs);
  if (ours.size() != theirs.size())
    return "the core has " + std::to_string(ours.size()) + " boxes, Yoga " + std::to_string(theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    const Rect& a = ours[i];
    const Rect& b = theirs[i];
    const double off = std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.width - b.width), std::abs(a.height - b.height)});
    if (off > 0.01) {
      char text[200];
      std::snprintf(text, sizeof text, "box %zu: core {%g %g %g %g}, Yoga {%g %g %g %g}", i, a.x, a.y, a.width, a.height, b.x,
                    b.y, b.width, b.height);
      return std::string(text);
    }
  }
  return std::nullopt;
}

#endif

// ---- timing

using Clock = std::chrono::steady_clock;

struct PairedTimes {
  double core = 0;  // seconds
  double yoga = 0;
  template <class F>
  static double timed(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  void report(benchmark::State& state, Shape shape) const {
    const double boxes = double(boxCount(shape)) * double(state.iterations());
    state.counters["core_ns_per_box"] = core / boxes * 1e9;
#if KIVO_WITH_YOGA
    state.counters["yoga_ns_per_box"] = yoga / boxes * 1e9;
    state.counters["ratio"] = core / yoga;
#endif
  }
};

enum class Operation { buildAndLayout, relayoutAtNewWidth, oneBoxChanged };

void layoutTrees(benchmark::State& state, Shape shape, Operation operation) {
  kivo::platform::async::ScopedMainActor main;
  std::optional<State<double>> handle;
  ViewGraph graph(coreTree(shape, &handle));
  graph.layout(windowOf(shape, true));
#if KIVO_WITH_YOGA
  YogaTree yoga(shape);
  yoga.layout(windowOf(shape, true));
  if (auto differ = framesDiffer(graph, yoga)) {
    state.SkipWithError(("the frames differ: " + *differ).c_str());
    return;
  }
#endif
  PairedTimes times;
  bool wide = true;
  const double firstWidth = shape == Shape::column ? columnBox(columnRows / 2, 1).width : nestedBox(nestedChangingBox).width;
  double width = firstWidth;
  for (auto _ : state) {
    switch (operation) {
      case Operation::buildAndLayout:
        times.core += PairedTimes::timed([&] {
          std::optional<State<double>> built;
          ViewGraph fresh(coreTree(shape, &built));
          fresh.layout(windowOf(shape, true));
          benchmark::DoNotOptimize(fresh.root().frame());
        });
#if KIVO_WITH_YOGA
        times.yoga += PairedTimes::timed([&] {
          YogaTree fresh(shape);
          fresh.layout(windowOf(shape, true));
          benchmark::DoNotOptimize(YGNodeLayoutGetWidth(fresh.window));
        });
#endif
        break;
      case Operation::relayoutAtNewWidth:
        wide = !wide;
        times.core += PairedTimes::timed([&] {
          graph.layout(windowOf(shape, wide));
          benchmark::DoNotOptimize(graph.root().frame());
        });
#if KIVO_WITH_YOGA
        times.yoga += PairedTimes::timed([&] {
          yoga.layout(windowOf(shape, wide));
          benchmark::DoNotOptimize(YGNodeLayoutGetWidth(yoga.window));
        });
#endif
        break;
      case Operation::oneBoxChanged:
        width = width == firstWidth ? firstWidth + 4 : firstWidth;
        times.core += PairedTimes::timed([&] {
          handle->set(width);
          graph.update();
          graph.layout(windowOf(shape, true));
          benchmark::DoNotOptimize(graph.root().frame());
        });
#if KIVO_WITH_YOGA
        times.yoga += PairedTimes::timed([&] {
          YGNodeStyleSetWidth(yoga.changing, float(width));
          yoga.layout(windowOf(shape, true));
          benchmark::DoNotOptimize(YGNodeLayoutGetWidth(yoga.window));
        });
#endif
        break;
    }
  }
#if KIVO_WITH_YOGA
  // The operations leave both trees alike too.
  if (operation != Operation::buildAndLayout) {
    graph.layout(windowOf(shape, true));
    yoga.layout(windowOf(shape, true));
    if (auto differ = framesDiffer(graph, yoga)) {
      state.SkipWithError(("the frames differ after the runs: " + *differ).c_str());
      return;
    }
  }
#endif
  times.report(state, shape);
}

void Column1000_BuildAndLayout(benchmark::State& state) { layoutTrees(state, Shape::column, Operation::buildAndLayout); }
void Column1000_RelayoutAtNewWidth(benchmark::State& state) { layoutTrees(state, Shape::column, Operation::relayoutAtNewWidth); }
void Column1000_OneBoxChanged(benchmark::State& state) { layoutTrees(state, Shape::column, Operation::oneBoxChanged); }
void Nested10000_BuildAndLayout(benchmark::State& state) { layoutTrees(state, Shape::nested, Operation::buildAndLayout); }
void Nested10000_RelayoutAtNewWidth(benchmark::State& state) { layoutTrees(state, Shape::nested, Operation::relayoutAtNewWidth); }
void Nested10000_OneBoxChanged(benchmark::State& state) { layoutTrees(state, Shape::nested, Operation::oneBoxChanged); }
BENCHMARK(Column1000_BuildAndLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(Column1000_RelayoutAtNewWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK(Column1000_OneBoxChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(Nested10000_BuildAndLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(Nested10000_RelayoutAtNewWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK(Nested10000_OneBoxChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
