// The line chart's read-out lines are texts of the application's string table, each looked up as a
// whole ("X: %@", "Y: %@") with its value put in after.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChartTestSupport.hpp"
#include "KivoUI/Charts/AppLineChart.hpp"
#include "KivoUICore/AnimationClock.hpp"
#include "KivoUICore/LocalizedKeys.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::kivo_ui::chart_readout_strings {

using namespace ui_core;

// Gathers texts parent first, then children in order. A node whose frame has no width is left out,
// so a text that was built but never laid out doesn't count as shown.
std::vector<std::string> shownTexts(const Node& node) {
  std::vector<std::string> texts;
  std::function<void(const Node&)> walk = [&](const Node& n) {
    if (const auto* spec = n.payloadAs<TextSpec>(); spec && n.frame().width > 0) texts.push_back(spec->text);
    for (const auto& child : n.children) walk(*child);
  };
  walk(node);
  return texts;
}

TEST(ChartReadoutStringsTest, TheReadOutLinesAreApplicationTableTexts) {
  // The replacement wording differs from the keys, so a line assembled in code from "X: " or "Y: "
  // could not match below. Other keys come back unchanged.
  auto previous = installLocalizedKeyLookup([](std::string_view key) {
    if (key == "X: %@") return std::string("When: %@");
    if (key == "Y: %@") return std::string("Count: %@");
    return std::string(key);
  });
  // Declared before the graph, so it is destroyed after it.
  platform::async::ScopedMainActor main;
  ViewGraph graph(AnyView(AppLineChart(test::series({1, 3, 2, 4, 0}), "Daily count",
                                       [](double v) { return std::isfinite(v) ? "v" + std::to_string(int(v)) : std::string("gap"); },
                                       std::nullopt, AppLineChartPointStyle::always, std::nullopt, {},
                                       AppLineChartAxisStyle::date(), true, true, true)));
  graph.setClock(std::make_shared<ManualAnimationClock>());
  graph.layout({400, 118});
  // Five points across 372 stand 93 apart from x = 14. The fourth is at 14 + 279 = 293, and 10
  // further right it is still the nearest.
  graph.pointerMoved({14 + 372 * 0.75 + 10, 60});
  main.runUntilIdle();
  graph.update();
  graph.layout({400, 118});
  const auto texts = shownTexts(graph.root());
  // The texts are already copied, so the earlier lookup can return before the checks.
  installLocalizedKeyLookup(std::move(previous));
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Count: v4"), texts.end()) << graph.dump();
  // Index 3 of the daily series is 7 March plus three days. A narrow no-break space precedes AM.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "When: Mar 10, 2024, 12:00\u202fAM"), texts.end()) << graph.dump();
}

}  // namespace kivo::kivo_ui::chart_readout_strings
