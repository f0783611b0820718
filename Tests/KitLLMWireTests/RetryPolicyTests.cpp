#include <gtest/gtest.h>

#include "KitLLM/ChatCompletions/OpenAICompatibleProviderAdapter.hpp"
#include "KitLLM/Messages/AnthropicCompatibleProviderAdapter.hpp"
#include "KitLLM/Records/LLMServiceError.hpp"
#include "KitLLM/Service/HTTPRetryAfter.hpp"
#include "KitLLM/Service/ProviderHTTPError.hpp"
#include "KitLLM/Service/ProviderRetryPolicy.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "WireTestSupport.hpp"

namespace kivo::kit_llm {
namespace {

using platform::foundation::Date;
using Decision = ProviderRetryDecision;

const Decision retry{true, std::nullopt};
Decision retryAfter(double seconds) { return {true, seconds}; }
const Decision& noRetry = ProviderRetryDecision::doNotRetry;

// Wed, 21 Oct 2015 07:28:00 GMT
const Date moment = Date::fromTimeIntervalSince1970(1445412480);

TEST(HTTPRetryAfterTest, SecondsValues) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {" 7 ", 7.0},           {"0", 0.0},
      {"600", 60.0},          {"007", 7.0},
      {"60", 60.0},           {"99999999999999999999999999999999", 60.0},  // never overflows
      {"1.5", std::nullopt},  {"-3", std::nullopt},
      {"soon", std::nullopt}, {"", std::nullopt},
      {" \n", std::nullopt},
  };
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(HTTPRetryAfter::secondsFromHeaderValue(value, moment), expected) << value;
}

TEST(HTTPRetryAfterTest, HTTPDates) {
  EXPECT_EQ(HTTPRetryAfter::secondsFromHeaderValue("Wed, 21 Oct 2015 07:28:00 GMT", moment - 30), 30.0);
  EXPECT_EQ(HTTPRetryAfter::secondsFromHeaderValue("Wed, 21 Oct 2015 07:28:00 GMT", moment - 600), 60.0);
  EXPECT_EQ(HTTPRetryAfter::secondsFromHeaderValue("Wed, 21 Oct 2015 07:28:00 GMT", moment + 1), std::nullopt);
  EXPECT_EQ(HTTPRetryAfter::secondsFromHeaderValue("Wed, 21 Oct 2015 07:28:00 GMT", moment), std::nullopt);
  for (const char* form : {"Wednesday, 21-Oct-15 07:28:00 GMT", "Wed Oct 21 07:28:00 2015"}) {
    EXPECT_EQ(HTTPRetryAfter::parseHTTPDate(form, moment), moment) << form;
  }
  EXPECT_EQ(HTTPRetryAfter::parseHTTPDate("Wed, 31 Feb 2015 07:28:00 GMT", moment), std::nullopt);
  EXPECT_EQ(HTTPRetryAfter::parseHTTPDate("Wed, 21 Oct 2015 25:28:00 GMT", moment), std::nullopt);
  EXPECT_EQ(HTTPRetryAfter::parseHTTPDate("Wed, 21 Oct 2015 07:28:00", moment), std::nullopt);
}

TEST(HTTPRetryAfterTest, HeaderLookup) {
  const std::map<std::string, std::string> lower{{"retry-after", "5"}};
  EXPECT_EQ(HTTPRetryAfter::seconds(lower, moment), 5.0);
  const std::vector<std::pair<std::string, std::string>> both{{"RETRY-AFTER", "9"}, {"Retry-After", "3"}};
  EXPECT_EQ(HTTPRetryAfter::seconds(both, moment), 3.0);  // the exact name wins
  EXPECT_EQ(HTTPRetryAfter::seconds(std::map<std::string, std::string>{}, moment), std::nullopt);
  EXPECT_EQ(HTTPRetryAfter::seconds(std::map<std::string, std::string>{{"Other", "1"}}, moment), std::nullopt);
}

TEST(ProviderRetryBackoffTest, JitteredExponentialDelay) {
  EXPECT_EQ(ProviderRetryBackoff::delay(1, 1, 0), 0.5);
  EXPECT_EQ(ProviderRetryBackoff::delay(1, 1, 1), 1.0);
  EXPECT_EQ(ProviderRetryBackoff::delay(1, 3, 0), 2.0);
  EXPECT_EQ(ProviderRetryBackoff::delay(1, 3, 0.999), 2.0 + 0.999 * 2.0);
  EXPECT_EQ(ProviderRetryBackoff::delay(1, 3, 1.5), 4.0);
  EXPECT_EQ(ProviderRetryBackoff::delay(1, 0, 1), 1.0);  // attempts below 1 count as the first
  EXPECT_EQ(ProviderRetryBackoff::delay(0, 5, 0.5), 0.0);
  EXPECT_EQ(ProviderRetryBackoff::delay(-1, 5, 0.5), 0.0);
  EXPECT_EQ(ProviderRetryBackoff::cap(2, 4), 16.0);

  // A runaway attempt number saturates rather than overflowing to infinity.
  const double huge = ProviderRetryBackoff::delay(1, std::numeric_limits<std::int64_t>::max(), 1);
  EXPECT_TRUE(std::isfinite(huge));
  EXPECT_EQ(ProviderRetryBackoff::cap(1, std::numeric_limits<std::int64_t>::min()), 1.0);
}

TEST(ProviderRetryPolicyTest, StatusTable) {
  struct Case {
    std::optional<std::int64_t> status;
    std::optional<double> retryAfterSeconds;
    std::int64_t attempt;
    Decision expected;
  };
  const Case cases[] = {
      {429, 2.0, 1, retryAfter(2)},    {429, 0.0, 1, retry},
      {429, std::nullopt, 1, retry},   {503, std::nullopt, 1, retry},
      {503, std::nullopt, 3, noRetry}, {404, std::nullopt, 1, noRetry},
      {501, std::nullopt, 1, retry},   {599, 60.0, 2, retryAfter(60)},
      {600, std::nullopt, 1, noRetry}, {std::nullopt, std::nullopt, 1, noRetry},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProviderRetryPolicy::decision(c.status, c.retryAfterSeconds, c.attempt, 3), c.expected)
        << c.status.value_or(-1) << " attempt " << c.attempt;
  }
}

TEST(ProviderRetryPolicyTest, TransportTable) {
  const std::pair<std::int64_t, bool> codes[] = {
      {-1001, true},   // timed out
      {-1004, true},   // cannot connect (connection refused)
      {-1005, true},   // connection lost
      {-1009, true},   // offline
      {-1200, true},   // TLS failure
      {-1003, false},  // host not found (DNS)
      {-1202, false},  // untrusted certificate
      {-999, false},   // cancelled
      {-1, false},
  };
  for (const auto& [code, retried] : codes) {
    EXPECT_EQ(ProviderRetryPolicy::decisionForNetworkErrorCode(code, 1, 3), retried ? retry : noRetry) << code;
    EXPECT_EQ(ProviderRetryPolicy::decisionForNetworkErrorCode(code, 3, 3), noRetry) << code;
  }
  EXPECT_EQ(ProviderRetryPolicy::decisionForNetworkErrorCode(std::nullopt, 1, 3), noRetry);
}

// An error value of the URL session's shape: a code() and nothing else.
struct TransportFailure : std::runtime_error {
  explicit TransportFailure(long code) : std::runtime_error("transport"), code_(code) {}
  long code() const { return code_; }
  long code_;
};

struct StatusError : std::runtime_error, LLMHTTPErrorProviding {
  explicit StatusError(std::optional<std::int64_t> status) : std::runtime_error("status"), status_(status) {}
  std::optional<std::int64_t> statusCode() const override { return status_; }
  std::optional<std::int64_t> status_;
};

TEST(AdapterRetryDecisionTest, RulesByErrorKind) {
  using A = OpenAICompatibleProviderAdapter;
  // requestFailed: its own status first, else the argument.
  EXPECT_EQ(A::retryDecision(LLMServiceError::requestFailed("x", 503), 404, 1, 3, 4.0), retryAfter(4));
  EXPECT_EQ(A::retryDecision(LLMServiceError::requestFailed("x"), 429, 1, 3, std::nullopt), retry);
  EXPECT_EQ(A::retryDecision(LLMServiceError::requestFailed("x"), std::nullopt, 1, 3, std::nullopt), noRetry);
  EXPECT_EQ(A::retryDecision(LLMServiceError::requestFailed("x", 500), std::nullopt, 3, 3, std::nullopt), noRetry);
  EXPECT_EQ(A::retryDecision(LLMServiceError::cancelled(), 503, 1, 3, std::nullopt), noRetry);

  // httpStatus: its own retry-after wins over the argument.
  EXPECT_EQ(A::retryDecision(VendorAPIError::httpStatus(429, "slow down", 7.0), std::nullopt, 1, 3, 2.0),
            retryAfter(7));
  EXPECT_EQ(A::retryDecision(VendorAPIError::httpStatus(429, "slow down"), std::nullopt, 1, 3, 2.0), retryAfter(2));
  EXPECT_EQ(A::retryDecision(VendorAPIError::httpStatus(401, "key"), std::nullopt, 1, 3, std::nullopt), noRetry);

  EXPECT_EQ(AnthropicCompatibleProviderAdapter::retryDecision(StatusError(529), std::nullopt, 1, 3, 1.0),
            retryAfter(1));
  EXPECT_EQ(A::retryDecision(StatusError(std::nullopt), std::nullopt, 1, 3, std::nullopt), noRetry);

  EXPECT_EQ(A::retryDecision(TransportFailure(-1001), std::nullopt, 1, 3, 9.0), retry);
  EXPECT_EQ(A::retryDecision(TransportFailure(-1003), std::nullopt, 1, 3, std::nullopt), noRetry);
  EXPECT_EQ(A::retryDecision(std::runtime_error("other"), 503, 1, 3, std::nullopt), noRetry);
  EXPECT_EQ(A::retryDecision(VendorAPIError::requestFailed("offline"), std::nullopt, 1, 3, std::nullopt), noRetry);
}

TEST(ProviderHTTPErrorParserTest, ErrorBodies) {
  const auto data = [](std::string_view text) {
    return std::optional<platform::foundation::Bytes>(platform::foundation::toBytes(text));
  };
  EXPECT_EQ(ProviderHTTPErrorParser::parseGenericJSON(data(R"({"error":{"message":"overloaded"}})"), 529),
            (ProviderHTTPError{"overloaded", 529, true}));
  EXPECT_EQ(ProviderHTTPErrorParser::parseGenericJSON(data(R"({"message":"unauthorised"})"), 401),
            (ProviderHTTPError{"unauthorised", 401, false}));
  EXPECT_EQ(ProviderHTTPErrorParser::parseGenericJSON(data(R"({"error":"text"})"), 500), std::nullopt);
  EXPECT_EQ(ProviderHTTPErrorParser::parseGenericJSON(data(R"({"error":"text","message":"m"})"), 500)->message, "m");
  EXPECT_EQ(ProviderHTTPErrorParser::parseGenericJSON(data("[1]"), 500), std::nullopt);
  EXPECT_EQ(ProviderHTTPErrorParser::parseOpenAICompatible(std::nullopt, 500), std::nullopt);
  EXPECT_EQ(ProviderHTTPErrorParser::parseAnthropicCompatible(data(R"({"error":{"message":"m"}})"), std::nullopt),
            (ProviderHTTPError{"m", std::nullopt, false}));

  EXPECT_EQ(VendorLLMHTTPErrorParsing::statusCode(StatusError(418)), 418);
  EXPECT_EQ(VendorLLMHTTPErrorParsing::statusCode(std::runtime_error("x")), std::nullopt);
}

}  // namespace
}  // namespace kivo::kit_llm
