/*
 * Checks how the answer to a token plan query becomes a TokenPlanStatus. The parse tests hand JSON
 * text straight to TokenPlanService and compare the plan, the status kind and the log line. The
 * fetch tests take the whole path against a local fake HTTP server: a key from the fake keychain,
 * the request, the HTTP status, then the body. Failures end as authError or unavailable. The fetch
 * tests need MiniMaxEnvironment, which starts them without a key and runs the asynchronous work.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "MiniMaxTestSupport.hpp"
#include "PluginLLMProviderMiniMax/TokenPlanService.hpp"

namespace {

using kivo::plugin_llm_provider_minimax::TokenPlanData;
using kivo::plugin_llm_provider_minimax::TokenPlanService;
using kivo::plugin_llm_provider_minimax::TokenPlanStatus;
using kivo::test::Reply;
using Kind = TokenPlanStatus::Kind;

// One plan entry that later tests reuse as a valid answer. It mixes good values with a quoted
// number, fractions, a number beyond 64 bits and a null, because such a field must not spoil the
// rest of the entry.
constexpr const char* generalPlan =
    R"({"model_name":"General","current_interval_remaining_percent":80,"current_interval_status":1,)"
    R"("current_interval_total_count":1500,"current_interval_usage_count":300,"start_time":1765944000000.9,)"
    R"("end_time":1765962000000,"remains_time":90061000,"current_weekly_remaining_percent":65.0,)"
    R"("current_weekly_status":2,"current_weekly_total_count":"9000","current_weekly_usage_count":87.5,)"
    R"("weekly_start_time":1e30,"weekly_end_time":null,"weekly_remains_time":999})";

// Counts have to be whole: 65.0 is taken as 65, but 87.5 becomes 0. Times are cut instead, so
// 1765944000000.9 loses its fraction. Remaining times arrive in milliseconds and are kept in
// seconds: 90061000 gives 90061, and 999 gives 0.
TEST(TokenPlanService, APlanTakesExactIntegersAndTimesTruncatedToMillisecondsAndSeconds) {
  const auto status = TokenPlanService::parseResponse(
      std::string(R"({"base_resp":{"status_code":0},"model_remains":[)") + generalPlan + "]}");
  ASSERT_EQ(status.kind, Kind::success);
  ASSERT_EQ(status.plans.size(), 1u);
  TokenPlanData expected;
  expected.modelName = "General";
  expected.remainingPercent = 80;
  expected.intervalStatus = 1;
  expected.intervalTotal = 1500;
  expected.intervalUsage = 300;
  expected.startTime = 1765944000000;
  expected.endTime = 1765962000000;
  expected.remainsTime = 90061;
  expected.weeklyRemainingPercent = 65;
  expected.weeklyStatus = 2;
  expected.weeklyTotal = 0;        // a string
  expected.weeklyUsage = 0;        // a fraction
  expected.weeklyStartTime = 0;    // beyond 64 bits
  expected.weeklyEndTime = 0;      // null
  expected.weeklyRemainsTime = 0;  // below one second
  EXPECT_EQ(status.plans[0], expected);
}

// The status code is looked at before the plans, so code 5 is unavailable even with a valid plan
// beside it. Only a numeric code counts: a base_resp that is a string, or a code of "1002" in
// quotes, is passed over and the plans decide. An empty list, or one holding something other than
// objects, is logged like a missing field; objects without a usable model_name are logged as an
// empty result.
TEST(TokenPlanService, TheAnswerDecidesTheStatusAndEachFailureIsLoggedOnce) {
  kivo::test::minimax::MiniMaxEnvironment environment;
  const std::string remains = std::string(R"("model_remains":[)") + generalPlan + "]";
  const struct {
    std::string body;
    Kind kind;
    const char* logged;  // nullptr: nothing
  } cases[] = {
      {"{" + remains + "}", Kind::success, nullptr},
      {R"({"base_resp":"ok",)" + remains + "}", Kind::success, nullptr},
      {R"({"base_resp":{"status_code":"1002"},)" + remains + "}", Kind::success, nullptr},
      {R"({"base_resp":{"status_code":1002}})", Kind::authError, "业务状态码=1002，返回认证失败 message=未知错误"},
      {R"({"base_resp":{"status_code":1001,"status_msg":"invalid key"}})", Kind::authError,
       "业务状态码=1001，返回认证失败 message=invalid key"},
      {R"({"base_resp":{"status_code":5,"status_msg":"busy"},)" + remains + "}", Kind::unavailable,
       "业务状态码非 0，返回配额不可用 status_code=5 message=busy"},
      {R"({"base_resp":{"status_code":0},"model_remains":[]})", Kind::unavailable,
       "响应缺少 model_remains 字段，返回配额不可用 keys=base_resp,model_remains"},
      {R"({"model_remains":[{"model_name":"a"},7]})", Kind::unavailable,
       "响应缺少 model_remains 字段，返回配额不可用 keys=model_remains"},
      {R"({"model_remains":[{"name":"a"},{"model_name":3}]})", Kind::unavailable,
       "model_remains 解析为空，返回配额不可用 rawCount=2"},
      {"<html>oops</html>", Kind::unavailable, "响应体不是合法 JSON，返回配额不可用"},
      {"[]", Kind::unavailable, "响应体不是合法 JSON，返回配额不可用"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The environment is shared by the rows, so the lines of the previous row have to go before
    // this one is counted.
    environment.logLines.clear();
    EXPECT_EQ(TokenPlanService::parseResponse(c.body).kind, c.kind);
    if (!c.logged) {
      EXPECT_TRUE(environment.logLines.empty());
      continue;
    }
    ASSERT_EQ(environment.logLines.size(), 1u);
    // Only the end of the line is compared; whatever stands before it just has to name
    // TokenPlanService.
    EXPECT_TRUE(environment.logLines[0].ends_with(c.logged)) << environment.logLines[0];
    EXPECT_NE(environment.logLines[0].find("TokenPlanService"), std::string::npos);
  }
}

// Fractions are cut toward zero, so -2.5 gives -2. A number outside the signed 64-bit range is
// refused and not clamped: 18446744073709551615 would fit an unsigned value but not this one. Text
// is not converted, even when it holds only digits.
TEST(TokenPlanService, Int64ValueTruncatesNumbersAndRefusesTheRest) {
  const struct {
    const char* json;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"42", 42},
      {"-7", -7},
      {"87.9", 87},
      {"-2.5", -2},
      {"9223372036854775807", INT64_MAX},
      {"1e30", {}},
      {"-1e30", {}},
      {"18446744073709551615", {}},
      {"\"5\"", {}},
      {"null", {}},
      {"true", {}},
      {"[1]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(TokenPlanService::int64Value(nlohmann::json::parse(c.json)), c.value);
  }
}

class TokenPlanFetchTest : public ::testing::Test, public kivo::test::minimax::MiniMaxEnvironment {
 protected:
  kivo::test::FakeHttpServer server;

  // Returns once the task has ended. The service makes a single attempt, so each queued reply
  // answers one fetch and no retry takes the reply meant for the next.
  TokenPlanStatus fetch(std::string url) {
    return run(TokenPlanService::fetch(singleAttemptService(), "Halverd_ApiKey_MiniMax", std::move(url)));
  }
};

TEST_F(TokenPlanFetchTest, WithoutAKeyTheStatusIsAuthErrorAndNothingIsSent) {
  EXPECT_EQ(fetch(server.url("/v1/token_plan/remains")), TokenPlanStatus::authError());
}

TEST_F(TokenPlanFetchTest, ABlankKeyIsNoKey) {
  // The key is trimmed when it is read, which leaves nothing here. It then counts as missing: no
  // request goes out and nothing is logged.
  storeKey(" \n");
  EXPECT_EQ(fetch(server.url("/v1/token_plan/remains")), TokenPlanStatus::authError());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(logLines.empty());
}

TEST_F(TokenPlanFetchTest, TheQueryCarriesTheKeyAndItsHttpStatusDecidesTheFailure) {
  // The spaces and the line end around the key must not reach the header, which is expected to be
  // exactly "Bearer secret".
  storeKey("  secret\r\n");
  server.enqueue(Reply::status(200).body(std::string(R"({"model_remains":[)") + generalPlan + "]}"));
  const auto status = fetch(server.url("/v1/token_plan/remains"));
  EXPECT_EQ(status.kind, Kind::success);
  ASSERT_EQ(server.requestCount(), 1u);
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/v1/token_plan/remains");
  EXPECT_EQ(sent.header("Authorization"), "Bearer secret");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_TRUE(sent.body.empty());

  // For 401 and 403 the result has to come from the HTTP status, since an HTML body by itself
  // would parse as unavailable.
  const struct {
    int code;
    Kind kind;
  } statuses[] = {{401, Kind::authError}, {403, Kind::authError}, {429, Kind::unavailable}, {500, Kind::unavailable}};
  for (const auto& s : statuses) {
    SCOPED_TRACE(s.code);
    server.enqueue(Reply::status(s.code).body("<html>no</html>"));
    EXPECT_EQ(fetch(server.url("/v1/token_plan/remains")).kind, s.kind);
  }
  server.enqueue(Reply::status(200).body("not json"));
  EXPECT_EQ(fetch(server.url("/v1/token_plan/remains")).kind, Kind::unavailable);
  // The reply breaks off early. A failed transfer also ends as a status, so the caller has no
  // exception to handle.
  server.enqueue(Reply::status(200).body(R"({"model_remains":[)").dropAfter(5));
  EXPECT_EQ(fetch(server.url("/v1/token_plan/remains")).kind, Kind::unavailable);
}

TEST_F(TokenPlanFetchTest, AnAddressThatIsNoUrlIsLoggedAndUnavailable) {
  // With a key in place, a missing key cannot decide the result, which would then be authError.
  storeKey("secret");
  EXPECT_EQ(fetch("not a url"), TokenPlanStatus::unavailable());
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_TRUE(logLines[0].ends_with("URL 非法，返回配额不可用 url=not a url")) << logLines[0];
}

// makeRequest() only builds the request, so the timeout and the method can be read without a
// server, a stored key or a main actor.
TEST(TokenPlanService, TheRequestWaitsFiveSeconds) {
  const auto request = TokenPlanService::makeRequest("k", "https://www.example.com/v1/token_plan/remains");
  EXPECT_EQ(request.timeoutInterval, kivo::platform::http::TimeInterval(5));
  EXPECT_EQ(request.httpMethod, "GET");
}

}  // namespace
