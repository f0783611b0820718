// The token-plan chip and popover on the node tree: shown only while the gate is on, asking for
// fresh data on appearing and every minute, not clickable while loading, and the detail's status
// rows, cards and footer.

#include <gtest/gtest.h>

#include <chrono>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "KivoUICore/Node.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "MiniMaxTestSupport.hpp"
#include "PluginLLMProviderMiniMax/MiniMaxSelectionGate.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanViewModel.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanViews.hpp"

namespace {

using namespace kivo::ui_core;
using namespace std::chrono_literals;
using kivo::platform::foundation::Date;
using kivo::plugin_llm_provider_minimax::MiniMaxSelectionGate;
using kivo::plugin_llm_provider_minimax::TokenPlanData;
using kivo::plugin_llm_provider_minimax::TokenPlanDetailView;
using kivo::plugin_llm_provider_minimax::TokenPlanQuotaGateView;
using kivo::plugin_llm_provider_minimax::TokenPlanStatus;
using kivo::plugin_llm_provider_minimax::TokenPlanViewModel;
using kivo::test::Reply;

void collect(const Node& node, const std::string& text, std::vector<const Node*>& out) {
  if (const auto* payload = node.payloadAs<TextSpec>(); payload && payload->text == text) out.push_back(&node);
  for (const auto& child : node.children) collect(*child, text, out);
}
std::vector<const Node*> texts(const Node& root, const std::string& text) {
  std::vector<const Node*> out;
  collect(root, text, out);
  return out;
}

class TokenPlanViewsTest : public ::testing::Test, public kivo::test::minimax::MiniMaxEnvironment {
 protected:
  kivo::test::FakeHttpServer server;
  Date now = Date::fromTimeIntervalSinceReferenceDate(1000);
  std::shared_ptr<TokenPlanViewModel> model = std::make_shared<TokenPlanViewModel>(
      singleAttemptService(), "Halverd_ApiKey_MiniMax", server.url("/v1/token_plan/remains"), [this] { return now; });
  std::shared_ptr<MiniMaxSelectionGate> gate = std::make_shared<MiniMaxSelectionGate>();
  ViewGraph graph{AnyView(TokenPlanQuotaGateView{gate, model})};

  void settle() {
    for (int i = 0; i < 3; ++i) {
      if (model->fetchTask()) finish(*model->fetchTask());
      mainActor.runUntilIdle();
      graph.update();
      graph.layout({500, 100});
    }
  }
};

TEST_F(TokenPlanViewsTest, TheChipShowsWhileTheGateIsOnAndPollsOnlyStaleData) {
  settle();
  EXPECT_TRUE(texts(graph.root(), "Loading...").empty());
  EXPECT_EQ(server.requestCount(), 0u);  // no chip, no request

  storeKey("secret");
  server.setHandler([](const kivo::test::RecordedRequest&) {
    return Reply::status(200).body(R"({"model_remains":[{"model_name":"general","current_interval_remaining_percent":80,"current_weekly_remaining_percent":50,"current_interval_status":1,"current_weekly_status":1}]})");
  });
  gate->update("minimax-tokenplan");
  // Before the first result it reads "Loading..." and is no button.
  graph.update();
  graph.layout({500, 100});
  ASSERT_EQ(texts(graph.root(), "Loading...").size(), 1u);
  EXPECT_EQ(texts(graph.root(), "Loading...").front()->parent->kind == NodeKind::button, false);
  settle();
  EXPECT_EQ(server.requestCount(), 1u);  // fetched on appearing
  EXPECT_EQ(texts(graph.root(), "80% · 50%").size(), 1u);
  EXPECT_TRUE(texts(graph.root(), "80% · 50%").front()->payloadAs<TextSpec>()->font.hasMonospacedDigits);

  // The minute's checks find the data fresh until it is older than 300 s.
  for (int minute = 0; minute < 4; ++minute) {
    now = now + 60;
    mainActor.advance(60s);
    settle();
  }
  EXPECT_EQ(server.requestCount(), 1u);
  now = now + 61;
  mainActor.advance(60s);
  settle();
  EXPECT_EQ(server.requestCount(), 2u);

  // A click opens the 420-wide detail with both cards of the general plan.
  const auto shown = texts(graph.root(), "80% · 50%");
  ASSERT_EQ(shown.size(), 1u);
  const Rect at = shown.front()->frame();
  graph.pointerPressed({at.midX(), at.midY()});
  graph.pointerReleased({at.midX(), at.midY()});
  settle();
  const auto surfaces = graph.presentedSurfaces();
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces.front().arrowEdge, Edge::bottom);
  ViewGraph detail(surfaces.front().content);
  detail.layout({1000, 1000});
  EXPECT_EQ(detail.root().frame().width, 420);
  EXPECT_EQ(texts(detail.root(), "5-Hour Window").size(), 1u);
  EXPECT_EQ(texts(detail.root(), "Weekly Quota").size(), 1u);

  // Another provider's model: the chip goes and no more requests are made.
  gate->update("openai");
  settle();
  EXPECT_TRUE(texts(graph.root(), "80% · 50%").empty());
  now = now + 1000;
  mainActor.advance(120s);
  settle();
  EXPECT_EQ(server.requestCount(), 2u);
}

// A card's figures have equal-width digits (its headline and time range); the time range and the
// reset time shrink to 80 % before they are cut, the usage text is cut at its own size. At 9 points
// a fixed-metrics character is 4.5 wide.
TEST(TokenPlanQuotaCardTest, ItsFiguresHaveEqualWidthDigitsAndItsTimesShrinkTo80Percent) {
  kivo::platform::async::ScopedMainActor main;
  kivo::plugin_llm_provider_minimax::TokenPlanQuotaCardModel card;
  card.title = "5h";
  card.headline = "80";
  card.timeRangeText = "12-28 09:00 - 12-28 14:00 UTC+8";
  card.usageText = "Used 1200 of 1500 requests in this interval";
  card.resetText = "Resets in 4 hours 59 minutes";
  ViewGraph graph(AnyView(kivo::plugin_llm_provider_minimax::TokenPlanQuotaCard{.model = card}));
  graph.layout({180, 200});
  const Node* headline = texts(graph.root(), "80").front();
  EXPECT_TRUE(headline->payloadAs<TextSpec>()->font.hasMonospacedDigits);
  const Node* range = texts(graph.root(), card.timeRangeText).front();
  EXPECT_TRUE(range->payloadAs<TextSpec>()->font.hasMonospacedDigits);
  // 31 characters (139.5) beside the clock in 160 points of card: they fit at their own size; the
  // reset time shares its line with the usage text and shrinks, to 0.8 at the least.
  EXPECT_EQ(range->textScale, 1);
  const Node* reset = texts(graph.root(), *card.resetText).front();
  EXPECT_LT(reset->textScale, 1);
  EXPECT_GE(reset->textScale, 0.8);
  EXPECT_EQ(texts(graph.root(), card.usageText).front()->textScale, 1);
  graph.layout({120, 200});
  EXPECT_DOUBLE_EQ(texts(graph.root(), card.timeRangeText).front()->textScale, 0.8) << "then cut";
}

TEST_F(TokenPlanViewsTest, TheDetailShowsEachStatusAndTheUpdateTimeOnlyWhenThereIsOne) {
  struct Case {
    TokenPlanStatus status;
    std::optional<Date> updated;
    const char* line;
  };
  TokenPlanData plan;
  plan.modelName = "Video";
  plan.intervalStatus = 2;
  plan.weeklyStatus = 1;
  const Case cases[] = {{TokenPlanStatus::loading(), std::nullopt, "Loading..."},
                        {TokenPlanStatus::authError(), now, "Authentication failed; please check your API Key"},
                        {TokenPlanStatus::unavailable(), now, "Unable to fetch quota info"},
                        {TokenPlanStatus::success({plan}), now, "Exhausted"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ViewGraph detail(AnyView(TokenPlanDetailView{.status = c.status, .onRefresh = [] {}, .lastUpdatedAt = c.updated}));
    detail.layout({420, 800});
    EXPECT_EQ(texts(detail.root(), c.line).size(), 1u);
    EXPECT_EQ(texts(detail.root(), "MiniMax Token Plan").size(), 1u);
    bool footer = false;
    std::function<void(const Node&)> find = [&](const Node& node) {
      if (const auto* payload = node.payloadAs<TextSpec>(); payload && payload->text.starts_with("Updated at ")) footer = true;
      for (const auto& child : node.children) find(*child);
    };
    find(detail.root());
    EXPECT_EQ(footer, c.updated.has_value());
  }
}

}  // namespace
