/*
 * Drives the token-plan view model against a local HTTP server and a clock the tests move by hand.
 * The model reads the fixture's clock through a captured lambda, so assigning now moves its time
 * at once. A refresh only starts a fetch; settle() finishes that task and then drains the main
 * actor, and the expectations on status, times and revision come after that.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "MiniMaxTestSupport.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanViewModel.hpp"

namespace {

using kivo::platform::foundation::Date;
using kivo::plugin_llm_provider_minimax::TokenPlanStatus;
using kivo::plugin_llm_provider_minimax::TokenPlanViewModel;
using kivo::test::Reply;
using Kind = TokenPlanStatus::Kind;

// Weekly quota is fixed at 50, so a plan that is summarised reads "<percent>% · 50%". The name
// goes into the JSON unescaped and must hold no quotes or backslashes.
std::string plansBody(const std::string& name, int percent) {
  return R"({"model_remains":[{"model_name":")" + name + R"(","current_interval_remaining_percent":)" +
         std::to_string(percent) + R"(,"current_weekly_remaining_percent":50}]})";
}

class TokenPlanViewModelTest : public ::testing::Test, public kivo::test::minimax::MiniMaxEnvironment {
 protected:
  kivo::test::FakeHttpServer server;
  Date now = Date::fromTimeIntervalSinceReferenceDate(1000);
  // Declared after server and now because its initialiser takes the server's URL and its clock
  // reads now.
  std::shared_ptr<TokenPlanViewModel> model = std::make_shared<TokenPlanViewModel>(
      singleAttemptService(), "Halverd_ApiKey_MiniMax", server.url("/v1/token_plan/remains"), [this] { return now; });

  // A refresh that finds fresh data leaves nothing to wait for, hence the test for a task.
  void settle() {
    if (model->fetchTask()) finish(*model->fetchTask());
    mainActor.runUntilIdle();
  }
};

TEST_F(TokenPlanViewModelTest, BeforeAnyResultItIsLoading) {
  EXPECT_EQ(model->status(), TokenPlanStatus::loading());
  EXPECT_EQ(model->lastUpdatedAt(), std::nullopt);
  EXPECT_EQ(model->lastUpdateTime(), std::nullopt);
  EXPECT_EQ(model->revision(), 0);
  EXPECT_EQ(model->toolbarText(), "Loading...");
}

TEST_F(TokenPlanViewModelTest, AFailureFirstIsShownButDoesNotMakeTheDataFresh) {
  model->refreshIfStale();
  settle();
  EXPECT_EQ(model->status(), TokenPlanStatus::authError());
  EXPECT_EQ(model->toolbarText(), "Authentication failed");
  EXPECT_EQ(model->lastUpdatedAt(), now);
  EXPECT_EQ(model->lastUpdateTime(), std::nullopt);
  EXPECT_EQ(model->revision(), 1);

  const auto firstFailure = now;
  now = now + 10;
  // Only 10 s have passed, so this fetch shows that a failure opens no fresh period. The revision
  // rises, yet lastUpdatedAt stays at the first failure, 1000 and not 1010.
  model->refreshIfStale();
  settle();
  EXPECT_EQ(model->revision(), 2);
  EXPECT_EQ(model->lastUpdatedAt(), firstFailure);
}

TEST_F(TokenPlanViewModelTest, ASuccessIsFreshForExactlyThreeHundredSecondsAndOutlivesALaterFailure) {
  storeKey("secret");
  server.enqueue(Reply::status(200).body(plansBody("General", 80)));
  model->refreshIfStale();
  settle();
  ASSERT_EQ(model->status().kind, Kind::success);
  EXPECT_EQ(model->toolbarText(), "80% · 50%");
  const auto succeeded = now;
  EXPECT_EQ(model->lastUpdateTime(), succeeded);
  EXPECT_EQ(model->lastUpdatedAt(), succeeded);

  server.enqueue(Reply::status(500).body("down"));
  now = now + 20;
  model->refresh();  // fetches although the data is fresh
  settle();
  EXPECT_EQ(model->status(), TokenPlanStatus::unavailable());
  EXPECT_EQ(model->toolbarText(), "Unable to fetch quota info");
  EXPECT_EQ(model->lastUpdateTime(), succeeded);
  EXPECT_EQ(model->lastUpdatedAt(), succeeded);
  EXPECT_EQ(model->revision(), 2);

  // Success came at 1000, so 1300 is still fresh and 1300.001 is not. The failure at 1020 did not
  // restart the period, or data would stay fresh until 1320.
  now = succeeded + 300;
  model->refreshIfStale();
  settle();
  EXPECT_EQ(server.requestCount(), 2u);
  now = succeeded + 300.001;
  server.enqueue(Reply::status(200).body(plansBody("speech", 1)));
  model->refreshIfStale();
  settle();
  EXPECT_EQ(server.requestCount(), 3u);
  EXPECT_EQ(model->status().kind, Kind::success);
  EXPECT_EQ(model->toolbarText(), std::nullopt);  // no plan gives a summary
}

TEST_F(TokenPlanViewModelTest, OnlyTheLatestFetchIsAppliedAndACancelledOneChangesNothing) {
  storeKey("secret");
  server.setHandler(
      [](const kivo::test::RecordedRequest&) { return Reply::status(200).body(plansBody("General", 22)); });
  model->refresh();
  const auto first = *model->fetchTask();
  model->refresh();
  settle();
  // The superseded fetch is finished last, and the revision must stay at 1.
  finish(first);
  mainActor.runUntilIdle();
  EXPECT_EQ(model->revision(), 1);
  EXPECT_EQ(model->status().plans.at(0).remainingPercent, 22);

  now = now + 1000;
  model->refreshIfStale();
  // The handle is copied first because cancelFetch() empties fetchTask().
  const auto running = *model->fetchTask();
  model->cancelFetch();
  EXPECT_FALSE(model->fetchTask());
  finish(running);
  mainActor.runUntilIdle();
  EXPECT_EQ(model->revision(), 1);
  EXPECT_EQ(model->lastUpdateTime(), now - 1000);
}

}  // namespace
