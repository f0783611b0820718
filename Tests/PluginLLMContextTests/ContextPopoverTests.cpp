// The context popover, its compaction rows, the usage ring and the trend, as node trees and layout
// without a display; and the button presenting the popover.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUI/Foundation/AppDivider.hpp"
#include "KivoUI/Charts/AppLineChart.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICoreTests/NodeTree.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PluginLLMContext/CompactionTimelineRow.hpp"
#include "PluginLLMContext/ContextPopover.hpp"
#include "PluginLLMContext/ContextToolbarView.hpp"
#include "PluginLLMContext/ContextUsageViews.hpp"
#include "PluginLLMContextTests/ContextButtonServices.hpp"

namespace {

using kivo::llm_context_fitting::ContextWindowUsageSnapshot;
using kivo::platform::foundation::Date;
using kivo::platform::foundation::UUID;
using kivo::plugin_llm_context::CompactionTimelineRow;
using kivo::plugin_llm_context::ContextPopover;
using kivo::plugin_llm_context::ContextUsageHistory;
using kivo::plugin_llm_context::ContextUsageRing;
using kivo::plugin_llm_context::ContextUsageSample;
using kivo::plugin_llm_context::ContextUsageTrendView;
using kivo::provider_llm_context::LLMAuxiliaryOverhead;
using kivo::provider_llm_context::LLMAuxiliaryPurpose;
using kivo::provider_llm_context::LLMAuxiliaryUsageEntry;
using kivo::provider_message::Message;
using kivo::provider_message::MessageRole;
using kivo::ui_core::AnyView;
using kivo::ui_core::Node;
using kivo::ui_core::ViewGraph;
using kivo::ui_core::testing::collectNodes;
using kivo::ui_core::testing::countViewsOf;
using kivo::ui_core::testing::showsText;
using kivo::ui_core::testing::textsBelow;
using namespace std::chrono_literals;

using kivo::plugin_llm_context::testing::snapshot;

// Builds a status message of the shape a compaction leaves in a conversation, so that a case lists
// only the metadata it is about. The provider and model default to a full pair; the model text
// checks pass an empty or absent one instead.
Message compaction(std::map<std::string, std::string> metadata, std::optional<std::string> provider = "vendor",
                   std::optional<std::string> model = "big-model", Date at = Date::now()) {
  // These two keys are written after the caller's map has arrived, so they win over an entry of
  // the same name in a case.
  metadata["kivo.timelineEvent"] = "context-compaction";
  metadata["contextCompactionActual"] = "true";
  // The conversation ID is random and belongs to no conversation. That is enough here because the
  // rows and the popover are handed the message directly and nothing looks it up.
  Message message{.id = UUID::random(), .conversationID = UUID::random(), .role = MessageRole::status, .createdAt = at};
  message.metadata = std::move(metadata);
  message.providerID = std::move(provider);
  message.modelName = std::move(model);
  return message;
}

// One background call's usage. An absent input count means the usage was not reported, which reads
// differently from 0, and the cleared count matters for microcompaction, whose row shows what was
// cleared and not what was spent.
LLMAuxiliaryUsageEntry entry(LLMAuxiliaryPurpose purpose, std::optional<std::int64_t> input, bool estimated = false,
                             std::optional<std::int64_t> cleared = std::nullopt) {
  return {.id = UUID::random(),
          .purpose = purpose,
          .inputTokenCount = input,
          .isEstimated = estimated,
          .clearedTokenCount = cleared};
}

// Builds a history from pairs of tokens and "is estimated", plus the sample indices that
// compactions follow. The marker indices are copied unchecked, so a case can pass -1 for a
// compaction ahead of the first sample.
ContextUsageHistory history(std::vector<std::pair<std::int64_t, bool>> samples,
                            std::vector<std::int64_t> markersAfter = {}) {
  ContextUsageHistory out;
  // The index is the vector's size before the new sample goes in, so three pairs get 0, 1 and 2.
  for (const auto& [tokens, estimated] : samples)
    out.samples.push_back({UUID::random(), std::int64_t(out.samples.size()), Date::now(), tokens, estimated});
  for (auto after : markersAfter) out.compactionMarkers.push_back({.id = UUID::random(), .afterSampleIndex = after});
  return out;
}

// The view laid out in the popover's size (the core's fixed text metrics).
std::unique_ptr<ViewGraph> laidOut(AnyView view, kivo::ui_core::Size size = {360, 520}) {
  // The graph is returned laid out because frames, text scales and lazily built rows can be read
  // only after a layout. Node pointers taken from it belong to it: assigning a new graph to the
  // same variable ends them.
  auto graph = std::make_unique<ViewGraph>(std::move(view));
  graph->layout(size);
  return graph;
}

// Finds the nodes made by exactly the given view type, in the order of the tree walk. The pointers
// point into the graph, so it must outlive them. Nodes without a view type are passed over before
// the comparison.
std::vector<const Node*> nodesOf(const Node& root, const std::type_info& type) {
  std::vector<const Node*> found;
  collectNodes(root, [&](const Node& node) {
    if (node.viewType && *node.viewType == type) found.push_back(&node);
  });
  return found;
}

// A whole million drops its decimal (2000000 is "2M") while 1048576 keeps one ("1.0M"). The
// effective window counts only with the fallback flag set, and then gets a star: 32000 reads
// "32K*" with it and unknown without it.
TEST(ContextPopoverTexts, RingCentreAndBackgroundFiguresFollowTheirRules) {
  const struct {
    std::optional<ContextWindowUsageSnapshot> usage;
    const char* label;
  } windows[] = {
      {std::nullopt, "未知"},
      {snapshot(1048576, 5), "1.0M"},
      {snapshot(2000000, 5), "2M"},
      {snapshot(200000, std::nullopt), "200K"},
      {snapshot(std::nullopt, 5, 20000, true, 32000), "32K*"},
      {snapshot(std::nullopt, 5, 20000, false, 32000), "未知"},
  };
  for (const auto& c : windows) EXPECT_EQ(ContextPopover{.usage = c.usage}.contextWindowLabel(), c.label) << c.label;

  // Each list passed here is non-empty and holds a single purpose, so it folds into one summary
  // and front() is that summary. An empty list would leave front() nothing to return.
  auto value = [](std::vector<LLMAuxiliaryUsageEntry> entries) {
    return ContextPopover::overheadValue(LLMAuxiliaryOverhead::summaries(entries).front());
  };
  EXPECT_EQ(value({entry(LLMAuxiliaryPurpose::microcompaction, 9000)}), "清理 0K") << "spent tokens are not shown";
  EXPECT_EQ(value({entry(LLMAuxiliaryPurpose::microcompaction, std::nullopt, false, 4200)}), "清理 5K");
  // A missing count must not turn into 0K, which would claim that the call was free.
  EXPECT_EQ(value({entry(LLMAuxiliaryPurpose::title, std::nullopt)}), "用量不可用");
  // The two calls add up to 2500, which rounds up to 3K. One estimated entry is enough to mark the
  // whole sum as an estimate.
  EXPECT_EQ(value({entry(LLMAuxiliaryPurpose::compaction, 2000), entry(LLMAuxiliaryPurpose::compaction, 500, true)}),
            "~3K（估算）");
  // Thousands round up, not to the nearest: 12001 is one token over 12K and already reads 13K.
  EXPECT_EQ(value({entry(LLMAuxiliaryPurpose::title, 12001)}), "13K");
}

// The row's figures exist only as metadata strings, so each line has to cope with absent and
// unreadable values. Unlike the popover's whole thousands, these figures keep one decimal, and one
// below a thousand is shown plain, as 850 is.
TEST(CompactionTimelineRowTexts, EachLineIsComposedFromTheRowsMetadata) {
  // In the first case the saving is 180000 - 42000 = 138000, and less the 3500 spent on the
  // summary the net gain is 134500. In the fourth, "12k" is not a number and reads as unknown, yet
  // the known spend still brings up the savings line with its other two parts unavailable. Without
  // estimates and spend there is no savings line at all.
  const struct {
    const char* what;
    Message message;
    std::string window, estimate;
    std::optional<std::string> summaryModel, savings;
  } cases[] = {
      {"declared window and budget",
       compaction({{"contextCompactionContextWindowTokens", "200000"},
                   {"contextCompactionInputTokenLimit", "120000"},
                   {"contextCompactionOriginalEstimate", "180000"},
                   {"contextCompactionCompactedEstimate", "42000"},
                   {"contextCompactionSpentTokens", "3500"},
                   {"contextCompactionSpentIsEstimated", "true"},
                   {"contextCompactionSummaryProviderID", "vendor"},
                   {"contextCompactionSummaryModelName", "small"}}),
       "上下文窗口 200.0K · 输入预算 120.0K", "180.0K → 42.0K tokens", "摘要模型: vendor · small",
       "节省 ~138.0K · 摘要消耗 ~3.5K (估算) · 净收益 134.5K"},
      {"fallback window with a budget",
       compaction({{"contextCompactionEffectiveWindowTokens", "32000"}, {"contextCompactionInputTokenLimit", "20000"}}),
       "32.0K fallback · 输入预算 20.0K", "未知 → 未知 tokens", std::nullopt, std::nullopt},
      {"fallback window alone", compaction({{"contextCompactionEffectiveWindowTokens", "32000"}}), "32.0K fallback",
       "未知 → 未知 tokens", std::nullopt, std::nullopt},
      {"nothing known, a spend only, a model without provider",
       compaction({{"contextCompactionSpentTokens", "3500"},
                   {"contextCompactionSummaryModelName", "small"},
                   {"contextCompactionOriginalEstimate", "12k"}}),
       "上下文窗口未知", "未知 → 未知 tokens", "摘要模型: small", "节省 不可用 · 摘要消耗 3.5K · 净收益 不可用"},
      {"window without budget, a provider without model",
       compaction({{"contextCompactionContextWindowTokens", "850"}, {"contextCompactionSummaryProviderID", "vendor"}}),
       "上下文窗口 850 · 输入预算 未知", "未知 → 未知 tokens", "摘要模型: vendor · 未知模型", std::nullopt},
  };
  // The summary model and savings are compared as optionals, so a line that should be left out is
  // told apart from one that is present but empty.
  for (const auto& c : cases) {
    const CompactionTimelineRow row{c.message, false};
    EXPECT_EQ(row.windowText(), c.window) << c.what;
    EXPECT_EQ(row.estimateText(), c.estimate) << c.what;
    EXPECT_EQ(row.summaryModelText(), c.summaryModel) << c.what;
    EXPECT_EQ(row.savingsText(), c.savings) << c.what;
  }
  EXPECT_EQ(CompactionTimelineRow::formatTokens(1500000), "1.5M");
  // An empty provider is treated like an absent one, so no separator is left in front of the
  // model. A missing model does get a placeholder, because the provider alone would not say what
  // ran.
  EXPECT_EQ(CompactionTimelineRow{compaction({}, "", "m")}.modelText(), "m");
  EXPECT_EQ(CompactionTimelineRow{compaction({}, "vendor", std::nullopt)}.modelText(), "vendor · 未知模型");

  // The badge and the explanation follow the reason; a missing or unknown one reads as legacy.
  const CompactionTimelineRow retry{compaction({{"contextCompactionReason", "context-limit-retry"}})};
  // A reason outside the known set, as a row from elsewhere might carry, must still give a badge
  // and an explanation instead of a blank.
  const CompactionTimelineRow unknown{compaction({{"contextCompactionReason", "sideways"}})};
  auto graph = laidOut(AnyView(retry));
  EXPECT_TRUE(showsText(graph->root(), "超限重试"));
  EXPECT_TRUE(showsText(graph->root(), "供应商返回上下文长度超限，Kivo 压缩后重新尝试。"));
  // The assignment above destroyed the first graph, so this reads the row with the unknown reason
  // alone.
  graph = laidOut(AnyView(unknown));
  EXPECT_TRUE(showsText(graph->root(), "历史记录"));
  // One element for a screen reader: the texts joined, the badge left out.
  const auto tree = graph->accessibilityTree();
  // The tree's root stands for the graph itself; its one child is the whole row. More children
  // would mean that the row's texts are read out one by one.
  ASSERT_EQ(tree.children.size(), 1u) << tree.dump();
  EXPECT_EQ(tree.children[0].label, unknown.accessibilitySummary());
  EXPECT_EQ(unknown.accessibilitySummary().find("历史记录"), std::string::npos);
  // The parts are joined by a comma and a space in the order shown on the row: model, window,
  // estimates, explanation.
  EXPECT_NE(unknown.accessibilitySummary().find("vendor · big-model, 上下文窗口未知, 未知 → 未知 tokens, 这条记录"),
            std::string::npos)
      << unknown.accessibilitySummary();
}

// The fill is used / limit held between 0 and 1. A missing, zero or negative figure on either side
// gives an empty ring in the secondary colour, which also keeps a limit of 0 from being divided
// by.
TEST(ContextUsageRingTests, FillColourAndLabelFollowTheShareOfTheLimit) {
  using Tint = ContextUsageRing::Tint;
  // Both thresholds belong to the higher colour: 0.74 is still primary, 0.75 is a warning and 0.9
  // is red. 150 of 100 is held at a full ring.
  const struct {
    std::optional<std::int64_t> used;
    std::int64_t limit;
    double fraction;
    Tint tint;
  } cases[] = {
      {std::nullopt, 100, 0, Tint::textSecondary},
      {0, 100, 0, Tint::textSecondary},
      {-5, 100, 0, Tint::textSecondary},
      {50, 0, 0, Tint::textSecondary},
      {50, -1, 0, Tint::textSecondary},
      {74, 100, 0.74, Tint::primary},
      {75, 100, 0.75, Tint::warning},
      {90, 100, 0.9, Tint::red},
      {150, 100, 1, Tint::red},
  };
  for (const auto& c : cases) {
    const ContextUsageRing ring{.usedTokens = c.used, .limitTokens = c.limit, .centerText = "200K"};
    // The -99 only marks an absent count in the failure message; it is not among the inputs.
    EXPECT_DOUBLE_EQ(ring.fillFraction(), c.fraction) << c.used.value_or(-99) << "/" << c.limit;
    EXPECT_EQ(ring.tint(), c.tint) << c.used.value_or(-99) << "/" << c.limit;
    // The spoken estimate appears under the same condition as the fill, so 50 tokens against a
    // limit of 0 are left out of the label too.
    const bool withEstimate = c.fraction > 0;
    EXPECT_EQ(ring.accessibilityText().find("估算输入") != std::string::npos, withEstimate);
  }
  // The label rounds up as the popover does, 12345 to 13K, so the spoken and the shown figure
  // agree.
  EXPECT_EQ((ContextUsageRing{.usedTokens = 12345, .limitTokens = 100000, .centerText = "200K"}.accessibilityText()),
            "上下文窗口 200K, 估算输入：13K tokens");
  // The centre text: 15 points bold with equal-width digits, on one line inside the ring (72 less
  // twice the stroke and 2), shrinking to fit, but to no less than 60 % of its size. At 15 points a
  // fixed-metrics character is 7.5 wide: five fit the 54 points, eight shrink to 0.9, forty are cut
  // at 0.6.
  const struct {
    std::string text;
    // Eight characters need 60 points, and 54 / 60 = 0.9. Forty need 300, which would take a scale
    // of 0.18, so the 0.6 floor holds. The small slack on the middle case allows for a scale found
    // by stepping or searching just below the exact one.
    double lowest, highest;
  } centres[] = {{"200K*", 1, 1}, {"12345678", 0.9 - 1e-6, 0.9}, {std::string(40, '9'), 0.6, 0.6}};
  for (const auto& c : centres) {
    SCOPED_TRACE(c.text);
    auto ring = laidOut(AnyView(ContextUsageRing{.centerText = c.text}), {100, 100});
    const kivo::ui_core::Node* centre = nullptr;
    // The centre is found by its text, which is the ring's own in each case, so the lookup does
    // not depend on how the ring nests its nodes.
    kivo::ui_core::testing::collectNodes(ring->root(), [&](const kivo::ui_core::Node& node) {
      if (const auto* spec = node.payloadAs<kivo::ui_core::TextSpec>(); spec && spec->text == c.text) centre = &node;
    });
    ASSERT_NE(centre, nullptr);
    const auto& font = centre->payloadAs<kivo::ui_core::TextSpec>()->font;
    EXPECT_EQ(font.pointSize(), 15);
    EXPECT_EQ(font.effectiveWeight(), kivo::ui_core::FontWeight::bold);
    EXPECT_TRUE(font.hasMonospacedDigits);
    EXPECT_EQ(font.design, kivo::ui_core::FontDesign::standard);
    EXPECT_GE(centre->textScale, c.lowest - 1e-9);
    EXPECT_LE(centre->textScale, c.highest);
    // At the 0.6 floor forty characters still need 180 points, so this bound holds only because
    // the text is cut as well as shrunk.
    EXPECT_LE(centre->frame().width, 54 + 1e-6);
  }
  // One accessibility element, its children ignored.
  auto graph = laidOut(AnyView(ContextUsageRing{.usedTokens = 1, .limitTokens = 10, .centerText = "32K*"}), {100, 100});
  const auto tree = graph->accessibilityTree();
  ASSERT_EQ(tree.children.size(), 1u) << tree.dump();
  EXPECT_TRUE(tree.children[0].children.empty());
  // The ring keeps its 72 points although it was offered 100, so a roomier parent does not stretch
  // it.
  EXPECT_EQ(graph->root().frame().size(), (kivo::ui_core::Size{72, 72}));
}

// The view is looked at for its texts and its chart value for the settings, since the chart's
// lines and guides are not text nodes.
TEST(ContextUsageTrendTests, TheChartTheExtremesAndTheEstimateNoteFollowTheHistory) {
  {
    auto graph = laidOut(AnyView(ContextUsageTrendView{ContextUsageHistory::empty()}));
    EXPECT_EQ(textsBelow(graph->root()), (std::vector<std::string>{"上下文使用趋势", "暂无使用历史"}));
    // With no samples there is no minimum or maximum to scale an axis by, so the chart is left out
    // altogether.
    EXPECT_EQ(countViewsOf(graph->root(), typeid(kivo::kivo_ui::AppLineChart)), 0);
  }
  {
    auto graph = laidOut(AnyView(ContextUsageTrendView{history({{1200, false}})}));
    const auto texts = textsBelow(graph->root());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "1.2K"), 2) << "minimum and maximum are the one sample";
    // Their figures in the caption font with equal-width digits (not the monospaced family).
    collectNodes(graph->root(), [&](const Node& node) {
      if (const auto* spec = node.payloadAs<kivo::ui_core::TextSpec>(); spec && spec->text == "1.2K") {
        EXPECT_TRUE(spec->font == kivo::ui_core::Font::system(kivo::ui_core::TextStyle::caption).monospacedDigit());
      }
    });
    EXPECT_FALSE(showsText(graph->root(), "部分点由本地估算，因为供应商未上报用量。"));
  }
  std::vector<std::pair<std::int64_t, bool>> samples;
  // The values run from 1000 to 200000, and only the eighth is estimated, which is enough to bring
  // up the note.
  for (int i = 0; i < 200; ++i) samples.push_back({1000 + i * 1000, i == 7});
  const ContextUsageTrendView trend{history(samples, {-1, 3})};
  auto graph = laidOut(AnyView(trend));
  EXPECT_TRUE(showsText(graph->root(), "部分点由本地估算，因为供应商未上报用量。"));
  // The extremes cover the whole history, not just the 150 points in view: over the last 150
  // samples the minimum would be 51K.
  EXPECT_TRUE(showsText(graph->root(), "1K"));
  EXPECT_TRUE(showsText(graph->root(), "200K"));
  const auto chart = trend.chart();
  // The chart gets all 200 points and the limit beside them, so the narrowing to 150 is left to
  // the chart.
  EXPECT_EQ(chart.points.size(), 200u);
  EXPECT_EQ(chart.maximumVisiblePoints, 150);
  ASSERT_EQ(chart.guides.size(), 2u);
  // The marker's index reaches the guide unchanged, -1 included; raising it to 0 would move the
  // line behind the first point.
  EXPECT_EQ(chart.guides[0].afterPointIndex, -1);
  EXPECT_EQ(chart.guides[0].id, trend.history.compactionMarkers[0].id.uuidString());
  EXPECT_EQ(chart.guides[1].style, kivo::kivo_ui::AppLineChartGuideStyle::warning);
  EXPECT_EQ(chart.axisStyle.kind, kivo::kivo_ui::AppLineChartAxisStyle::Kind::index);
  EXPECT_TRUE(chart.showsAxisTicks);
  EXPECT_FALSE(chart.showsDateLabels || chart.showsArea || chart.fixedPointSpacing);
  // Axis labels cut the fraction, where the popover's figures round up: rounded up, 128000.9 would
  // read 129K.
  EXPECT_EQ(chart.valueLabel(128000.9), "128K");
  EXPECT_EQ(chart.accessibilityLabel, "上下文使用趋势");
}

// The request count and the ring stay when there is no usage, with 0 and unknown in them, while
// the sections that need figures, background calls or compactions are left out with their
// dividers.
TEST(ContextPopoverTests, WithoutFiguresItShowsTheNoDataTextAndOnlyTheUsageSection) {
  auto graph = laidOut(AnyView(ContextPopover{}));
  const Node& root = graph->root();
  EXPECT_TRUE(showsText(root, "上下文"));
  EXPECT_TRUE(showsText(root, "暂无令牌使用数据"));
  EXPECT_TRUE(showsText(root, "请求次数"));
  EXPECT_TRUE(showsText(root, "0"));
  EXPECT_TRUE(showsText(root, "未知")) << "the ring's centre";
  for (const char* absent : {"估算输入", "幕后调用开销", "上下文压缩"}) EXPECT_FALSE(showsText(root, absent)) << absent;
  const auto rings = nodesOf(root, typeid(ContextUsageRing));
  ASSERT_EQ(rings.size(), 1u);
  const auto& texts = textsBelow(*rings[0]);
  EXPECT_EQ(texts, (std::vector<std::string>{"未知"}));
  EXPECT_EQ(countViewsOf(root, typeid(kivo::kivo_ui::AppDivider)), 1) << "only the one above the trend";
  EXPECT_EQ(root.frame().width, 360);
  EXPECT_LE(root.frame().height, 520);

  // An estimate of 0 is no data either, but the ring shows the window; no fallback note without one.
  graph = laidOut(AnyView(ContextPopover{.usage = snapshot(200000, 0)}));
  // The estimate and the window are judged apart: 0 tokens count as no data, yet the declared
  // 200000 still reaches the ring's centre.
  EXPECT_TRUE(showsText(graph->root(), "暂无令牌使用数据"));
  EXPECT_TRUE(showsText(graph->root(), "200K"));
}

// Offered the room a popup window offers (480 by 640 at most), the popover is 360 wide and as tall
// as its header and sections, up to 520; taller sections scroll under the header; a screen with
// less room than that gets a popover as tall as the room.
TEST(ContextPopoverTests, ItsHeightFollowsItsContentUpToTheMaximumAndTheRoomOffered) {
  // Picks the inner of two scroll nodes by the order of the walk. Any other number gives null, so
  // a change in the nesting stops the test at the assertion instead of measuring the wrong node.
  auto sectionsScroll = [](const Node& root) {
    std::vector<const Node*> scrolls;
    collectNodes(root, [&](const Node& node) {
      if (node.kind == kivo::ui_core::NodeKind::scroll) scrolls.push_back(&node);
    });
    return scrolls.size() == 2 ? scrolls[1] : nullptr;  // inside the one that fits the panel
  };
  auto shortOne = laidOut(AnyView(ContextPopover{}), {480, 640});
  const Node* sections = sectionsScroll(shortOne->root());
  ASSERT_NE(sections, nullptr);
  // The sections begin right under the header, so their offset from the top is the header's
  // height.
  const double header = sections->frame().y - shortOne->root().frame().y;
  EXPECT_GT(header, 20);
  EXPECT_EQ(shortOne->root().frame().width, 360);
  EXPECT_LT(shortOne->root().frame().height, 400);
  // Header plus content must equal the height exactly; a popover that took all of the 640 offered
  // would fail here.
  EXPECT_DOUBLE_EQ(shortOne->root().frame().height, header + sections->contentSize.height) << "no room left under the sections";
  EXPECT_DOUBLE_EQ(sections->frame().height, sections->contentSize.height);

  // Twelve compaction rows are plenty to push the content past 520.
  std::vector<Message> events;
  for (int i = 0; i < 12; ++i) events.push_back(compaction({{"contextCompactionReason", "hard-threshold"}}));
  const ContextPopover tall{.history = history({{1200, false}, {1300, true}}), .events = events};
  auto full = laidOut(AnyView(tall), {480, 640});
  // The earlier pointer belongs to the short popover's graph, so the node is looked up again in
  // this one.
  sections = sectionsScroll(full->root());
  ASSERT_NE(sections, nullptr);
  EXPECT_EQ(full->root().frame().size(), (kivo::ui_core::Size{360, 520}));
  EXPECT_DOUBLE_EQ(sections->frame().maxY(), full->root().frame().maxY()) << "the sections take what the header leaves";
  EXPECT_GT(sections->contentSize.height, sections->frame().height);

  // With 300 offered the room is the smaller bound, and the 520 maximum no longer decides.
  auto cramped = laidOut(AnyView(tall), {480, 300});
  EXPECT_EQ(cramped->root().frame().size(), (kivo::ui_core::Size{360, 300}));
}

TEST(ContextPopoverTests, ShowsEverySectionAndThePictureDrawsEveryRowWithoutTheButton) {
  std::vector<Message> events;
  for (int i = 0; i < 12; ++i) events.push_back(compaction({{"contextCompactionReason", "hard-threshold"}}));
  // Traced to the texts below: 12001 tokens give 13K, the limit 100K, the two samples a request
  // count of 2 and the fallback window 32K*. The title call without a count reads as unavailable,
  // and the 2500 estimated tokens as ~3K.
  const ContextPopover popover{.usage = snapshot(std::nullopt, 12001, 100000, true, 32000),
                               .history = history({{1200, false}, {1300, true}}),
                               .events = events,
                               .auxiliaryEntries = {entry(LLMAuxiliaryPurpose::title, std::nullopt),
                                                    entry(LLMAuxiliaryPurpose::compaction, 2500, true)}};
  auto graph = laidOut(AnyView(popover));
  const Node& root = graph->root();
  for (const char* text :
       {"估算输入", "13K", "LLMContext 输入预算", "100K", "2", "32K*", "模型窗口未知，使用 32K 作为估算值。",
        "幕后调用开销", "压缩摘要", "对话标题", "1 次", "用量不可用", "~3K（估算）", "上下文压缩", "12 次压缩"})
    EXPECT_TRUE(showsText(root, text)) << text;
  // Background rows in the summaries' order: compaction before titles.
  const auto texts = textsBelow(root);
  // The entries were given with the title first, so this order can only come from the summaries.
  EXPECT_LT(std::find(texts.begin(), texts.end(), "压缩摘要"), std::find(texts.begin(), texts.end(), "对话标题"));
  EXPECT_EQ(root.frame().height, 520) << "taller content scrolls";
  // Under the header, which stays in place.
  auto frameOf = [&](const std::string& text) {
    // A text that is not found leaves this rectangle at its default, and with several matches the
    // last one counts.
    kivo::ui_core::Rect frame;
    collectNodes(graph->root(), [&](const Node& node) {
      if (const auto* spec = node.payloadAs<kivo::ui_core::TextSpec>(); spec && spec->text == text) frame = node.frame();
    });
    return frame;
  };
  const auto title = frameOf("上下文"), trend = frameOf("上下文使用趋势");
  // The point lies over the sections, so the scroll goes to them and not to the header. Positions
  // move only with the layout that follows.
  ASSERT_TRUE(graph->scrolled({180, 400}, {0, 200}));
  graph->layout({360, 520});
  EXPECT_EQ(frameOf("上下文"), title);
  EXPECT_DOUBLE_EQ(frameOf("上下文使用趋势").y, trend.y - 200);
  ASSERT_NE(graph->findByIdentifier("kivo.context.popover.export"), nullptr);
  // The lazy timeline builds the rows near the visible part only.
  EXPECT_LT(countViewsOf(root, typeid(CompactionTimelineRow)), 12);

  // The height is far more than the content needs, so no row is held back for lying outside the
  // visible part, as happens in the popover.
  auto picture = laidOut(popover.exportContent(), {360, 100000});
  EXPECT_EQ(picture->findByIdentifier("kivo.context.popover.export"), nullptr) << "the picture's header has no button";
  EXPECT_TRUE(showsText(picture->root(), "上下文"));
  const auto rows = nodesOf(picture->root(), typeid(CompactionTimelineRow));
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(picture->root().frame().width, 360);
  EXPECT_GT(picture->root().frame().height, 520);
  // Rows follow the events' order; the last draws no line and has no spacing below.
  const auto* first = rows.front()->viewType ? rows.front() : nullptr;
  ASSERT_NE(first, nullptr);
  // Counts the nodes that carry a shape; a row draws its dot and its connecting line as shapes,
  // its texts do not count.
  auto shapesIn = [](const Node& row) {
    int count = 0;
    collectNodes(row, [&](const Node& node) { count += node.payloadAs<kivo::ui_core::ShapeSpec>() != nullptr; });
    return count;
  };
  EXPECT_EQ(shapesIn(*rows.front()), 2) << "the dot and the line";
  EXPECT_EQ(shapesIn(*rows.back()), 1) << "the dot only";
  // The space between two entries lies inside the upper row, so the rows touch and the connecting
  // line runs on without a break.
  const double rowGap = rows[1]->frame().y - rows[0]->frame().maxY();
  EXPECT_DOUBLE_EQ(rowGap, 0);
  EXPECT_DOUBLE_EQ(rows.back()->frame().maxY(), picture->root().frame().maxY() - 8) << "the timeline's own padding only";
}

// Each test gets its own services through the second base, with the manual main actor installed
// before the test builds any view. Nothing queued on that actor runs until a test drives it.
class ContextPopoverPresentationTests : public ::testing::Test,
                                        protected kivo::plugin_llm_context::testing::ContextButtonServices {
 protected:
  ContextPopoverPresentationTests() : ContextButtonServices("context-popover") {}

  // Runs work and view updates in turn, because finished work changes state, the update shows it
  // and may start more work. Three rounds let such chains end, and each 200 ms step releases
  // delayed work that is due by then. The layout uses a toolbar's size, not the popover's.
  void settle(ViewGraph& graph) {
    for (int i = 0; i < 3; ++i) {
      mainActor->runUntilIdle();
      graph.update();
      mainActor->advance(200ms);
      graph.layout({300, 40});
    }
  }
};

TEST_F(ContextPopoverPresentationTests, AClickPresentsThePopoverBelowTheButtonWhichLoadsTheHistoryAndClosesOnASwitch) {
  for (const auto role : {MessageRole::user, MessageRole::assistant}) {
    Message message{.id = UUID::random(),
                    .conversationID = conversationID,
                    .role = role,
                    .content = "hello",
                    .createdAt = Date::now()};
    // Only the reply carries an input count, so the two messages make one request, the "1"
    // expected after the load.
    if (role == MessageRole::assistant) message.inputTokenCount = 4000;
    messages->insertMessage(message, conversationID);
  }
  // The messages are stored and the conversation selected before the view exists, so its first
  // load already finds them.
  state->updateSelectedConversation(conversationID);
  ViewGraph graph(AnyView(kivo::plugin_llm_context::ContextToolbarView{state, provider, messages}));
  settle(graph);
  EXPECT_TRUE(graph.presentedSurfaces().empty());
  const auto* button = graph.findByIdentifier("kivo.context.toolbar");
  ASSERT_NE(button, nullptr);
  // The click only changes state; the surface appears with the update after it.
  ASSERT_TRUE(graph.activate(button->id));
  graph.update();
  auto surfaces = graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0].kind, kivo::ui_core::PresentedSurface::Kind::popover);
  EXPECT_EQ(surfaces[0].arrowEdge, kivo::ui_core::Edge::bottom);

  // The content's own task loads the history once it is on screen (its window's graph).
  {
    // This graph stands in for the popover's window. It has to stay alive while settle runs, since
    // the load is started by the content and would end with it.
    ViewGraph content(surfaces[0].content);
    content.layout({360, 520});
    // Still 0 for certain, because the main actor has not been run since the click.
    EXPECT_TRUE(showsText(content.root(), "0")) << "no request counted before the load";
    settle(graph);
  }
  // The content fetched earlier was built with the empty history, so the surface is fetched again
  // and shown in a new graph to see the loaded one.
  surfaces = graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  ViewGraph loaded(surfaces[0].content);
  loaded.layout({360, 520});
  EXPECT_TRUE(showsText(loaded.root(), "1")) << ::testing::PrintToString(textsBelow(loaded.root()));

  // Any other ID will do, even one without a conversation: the change of selection is what closes
  // the popover, whose figures belong to the previous one.
  state->updateSelectedConversation(UUID::random());
  graph.update();
  EXPECT_TRUE(graph.presentedSurfaces().empty()) << "a switch of conversation closes it";
}

}  // namespace
