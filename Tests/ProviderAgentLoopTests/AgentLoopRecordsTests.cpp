#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KitLLM/Records/LLMProviderError.hpp"
#include "KitLLM/Service/VendorAPIError.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Http/URLError.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderAgentLoop/AgentLoopError.hpp"
#include "ProviderAgentLoop/AgentLoopFailure.hpp"
#include "ProviderAgentLoop/AgentLoopProviding.hpp"
#include "ProviderAgentLoop/AgentLoopState.hpp"
#include "ProviderAgentLoop/AgentLoopSuspension.hpp"

using namespace kivo::provider_agent_loop;
using Kind = AgentLoopFailure::Kind;
using kivo::kit_llm::LLMProviderError;
using kivo::kit_llm::VendorAPIError;
using kivo::platform::async::ScopedMainActor;
using kivo::platform::async::spawn;
using kivo::platform::async::Task;
using kivo::platform::foundation::UUID;
using kivo::platform::http::URLError;

namespace {

struct ClassificationCase {
  std::string name;
  std::exception_ptr error;
  Kind kind;
  std::optional<std::int64_t> status;
  std::optional<double> retryAfter;
};

template <class E>
std::exception_ptr error(E value) {
  return std::make_exception_ptr(std::move(value));
}

}  // namespace

TEST(AgentLoopFailureTest, ErrorsAreClassifiedByTheirFirstMatchingRule) {
  const std::vector<ClassificationCase> cases = {
      {"url time-out", error(URLError(URLError::timedOut)), Kind::timeout, {}, {}},
      {"url offline", error(URLError(URLError::notConnectedToInternet)), Kind::network, {}, {}},
      {"missing key", error(VendorAPIError::missingAPIKey("P")), Kind::authentication, {}, {}},
      {"key access", error(VendorAPIError::apiKeyAccessFailed("P", "locked")), Kind::authentication, {}, {}},
      {"base url", error(VendorAPIError::invalidBaseURL("x")), Kind::configuration, {}, {}},
      {"504 before 5xx", error(VendorAPIError::httpStatus(504, "gateway")), Kind::timeout, 504, {}},
      {"408", error(VendorAPIError::httpStatus(408, "slow")), Kind::timeout, 408, {}},
      {"500", error(VendorAPIError::httpStatus(500, "x")), Kind::server, 500, {}},
      {"599", error(VendorAPIError::httpStatus(599, "x")), Kind::server, 599, {}},
      {"600", error(VendorAPIError::httpStatus(600, "odd")), Kind::request, 600, {}},
      {"429 with delay", error(VendorAPIError::httpStatus(429, "slow down", 7.5)), Kind::rateLimited, 429, 7.5},
      {"425", error(VendorAPIError::httpStatus(425, "early")), Kind::rateLimited, 425, {}},
      {"401 before the summary",
       error(VendorAPIError::httpStatus(401, "maximum token count")),
       Kind::authentication,
       401,
       {}},
      {"403", error(VendorAPIError::httpStatus(403, "no")), Kind::authentication, 403, {}},
      {"400 prompt too long",
       error(VendorAPIError::httpStatus(400, "Prompt Is Too Long")),
       Kind::contextLimit,
       400,
       {}},
      {"413 context", error(VendorAPIError::httpStatus(413, "out of context")), Kind::contextLimit, 413, {}},
      {"402", error(VendorAPIError::httpStatus(402, "pay")), Kind::request, 402, {}},
      {"404", error(VendorAPIError::httpStatus(404, "gone")), Kind::request, 404, {}},
      {"request timed out", error(VendorAPIError::requestFailed("The request timed out.")), Kind::timeout, {}, {}},
      {"request TimeOut", error(VendorAPIError::requestFailed("socket TimeOut")), Kind::timeout, {}, {}},
      {"connection reset", error(VendorAPIError::requestFailed("connection reset by peer")), Kind::network, {}, {}},
      {"decoding", error(VendorAPIError::decodingFailed("bad")), Kind::decoding, {}, {}},
      {"vendor empty", error(VendorAPIError::emptyResponse()), Kind::emptyResponse, {}, {}},
      {"incomplete stream", error(VendorAPIError::incompleteStream()), Kind::incompleteStream, {}, {}},
      {"provider empty", error(LLMProviderError::emptyResponse()), Kind::emptyResponse, {}, {}},
      {"provider not configured", error(LLMProviderError::notConfigured()), Kind::unknown, {}, {}},
      {"anything else", error(std::runtime_error("disk on fire")), Kind::unknown, {}, {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto failure = AgentLoopFailure::fromError(testCase.error, "provider", "model");
    EXPECT_EQ(failure.kind, testCase.kind);
    EXPECT_EQ(failure.httpStatusCode, testCase.status);
    EXPECT_EQ(failure.retryAfterSeconds, testCase.retryAfter);
    EXPECT_EQ(failure.providerID, "provider");
    EXPECT_EQ(failure.modelName, "model");
  }

  const auto http =
      AgentLoopFailure::fromError(error(VendorAPIError::httpStatus(500, "summary")), std::nullopt, std::nullopt);
  EXPECT_EQ(http.message, VendorAPIError::httpStatus(500, "summary").what())
      << "the localized description, not the summary";
  EXPECT_FALSE(http.providerID.has_value());
  EXPECT_EQ(AgentLoopFailure::fromError(error(std::runtime_error("disk on fire")), {}, {}).message, "disk on fire");
}

TEST(AgentLoopFailureTest, RetryabilityRawTextsAndEquality) {
  for (Kind kind : {Kind::network, Kind::timeout, Kind::rateLimited, Kind::server, Kind::incompleteStream,
                    Kind::decoding, Kind::emptyResponse}) {
    EXPECT_TRUE(AgentLoopFailure{.kind = kind}.isRetryable()) << toString(kind);
  }
  for (Kind kind : {Kind::authentication, Kind::configuration, Kind::contextLimit, Kind::request, Kind::unknown}) {
    EXPECT_FALSE(AgentLoopFailure{.kind = kind}.isRetryable()) << toString(kind);
  }
  EXPECT_EQ(agentLoopFailureKindFromString("network"), Kind::network);
  EXPECT_EQ(agentLoopFailureKindFromString("Network"), std::nullopt);
  EXPECT_NE((AgentLoopFailure{.kind = Kind::server, .retryAfterSeconds = 0.0}),
            (AgentLoopFailure{.kind = Kind::server}));
}

TEST(AgentLoopFailureTest, JsonWritesPresentFieldsAndRefusesUnknownKinds) {
  const AgentLoopFailure failure{
      .kind = Kind::rateLimited, .message = "slow", .httpStatusCode = 429, .retryAfterSeconds = 3.5};
  const nlohmann::json written = failure;
  EXPECT_EQ(written, nlohmann::json::parse(
                         R"({"kind":"rateLimited","message":"slow","httpStatusCode":429,"retryAfterSeconds":3.5})"));
  EXPECT_EQ(written.get<AgentLoopFailure>(), failure);
  EXPECT_EQ(nlohmann::json::parse(R"({"kind":"unknown","message":"m"})").get<AgentLoopFailure>(),
            (AgentLoopFailure{.kind = Kind::unknown, .message = "m"}));
  EXPECT_THROW(nlohmann::json::parse(R"({"kind":"Network","message":"m"})").get<AgentLoopFailure>(),
               kivo::platform::json::JsonError);
  EXPECT_THROW(nlohmann::json::parse(R"({"kind":"network"})").get<AgentLoopFailure>(), kivo::platform::json::JsonError);

  EXPECT_EQ(nlohmann::json(AgentLoopState::suspended), "suspended");
  EXPECT_EQ(nlohmann::json("cancelled").get<AgentLoopState>(), AgentLoopState::cancelled);
  EXPECT_THROW(nlohmann::json("Idle").get<AgentLoopState>(), kivo::platform::json::JsonError);
}

TEST(AgentLoopSuspensionTest, AskUserQuestionsAreRecognisedByIdPrefixAndPayload) {
  struct Case {
    std::string suspensionID;
    std::string payload;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"userInput:c1", R"({"toolCallId":"ask_user","question":"Which?"})", true},
      {"userInput:c1", R"({"toolCallId":"ask_user","question":"  "})", true},
      {"userInput", R"({"toolCallId":"ask_user","question":"Which?"})", false},
      {"approval:c1", R"({"toolCallId":"ask_user","question":"Which?"})", false},
      {"userInput:c1", R"({"toolCallId":"call_17","question":"Which?"})", false},
      {"userInput:c1", R"({"toolCallId":"ask_user","question":""})", false},
      {"userInput:c1", R"({"toolCallId":"ask_user"})", false},
      {"userInput:c1", R"({"toolCallId":"ask_user","question":3})", false},
      {"userInput:c1", R"([{"toolCallId":"ask_user","question":"Which?"}])", false},
      {"userInput:c1", "not json", false},
  };
  for (const auto& testCase : cases) {
    const AgentLoopSuspension suspension{
        .suspensionID = testCase.suspensionID, .kind = "other", .payload = testCase.payload};
    EXPECT_EQ(suspension.isAskUserQuestion(), testCase.expected) << testCase.suspensionID << " " << testCase.payload;
  }
  const auto made = AgentLoopSuspension::userInput(UUID::random(), "c9", R"({"kind":"permission"})");
  EXPECT_EQ(made.suspensionID, "userInput:c9");
  EXPECT_EQ(made.kind, "userInput");
  EXPECT_EQ(made.toolCallID, "c9");
  EXPECT_TRUE(made.hasToolInteractionPayload());
  EXPECT_FALSE((AgentLoopSuspension{.payload = R"({"kind":1})"}).hasToolInteractionPayload());
}

TEST(AgentLoopErrorTest, DescriptionsAndEquality) {
  EXPECT_STREQ(AgentLoopError::invalidResumeRequest().what(),
               "The resume request does not match a suspended tool call.");
  EXPECT_STREQ(AgentLoopError::invalidRetryRequest().what(), "The retry request does not match a failed turn.");
  EXPECT_STREQ(AgentLoopError::unsupportedStreaming().what(), "The selected LLM provider does not support streaming.");
  EXPECT_EQ(AgentLoopError::invalidRetryRequest(), AgentLoopError::invalidRetryRequest());
  EXPECT_NE(AgentLoopError::invalidRetryRequest(), AgentLoopError::invalidResumeRequest());
  EXPECT_NE(AgentLoopOutcome::failed("a"), AgentLoopOutcome::failed("b"));
  EXPECT_NE(AgentLoopOutcome::suspended("a"), AgentLoopOutcome::failed("a"));
}

namespace {

// An implementation that takes every default the contract offers.
class MinimalAgentLoop final : public AgentLoopProviding {
 public:
  AgentLoopState current = AgentLoopState::idle;
  int runs = 0;
  int cancels = 0;

  Task<AgentLoopOutcome> runTurn(UUID) override {
    ++runs;
    co_return AgentLoopOutcome::completed();
  }
  Task<AgentLoopOutcome> resume(AgentTurnResumeRequest, UUID) override { co_return AgentLoopOutcome::cancelled(); }
  void cancel(UUID) override { ++cancels; }
  AgentLoopState state(UUID) const override { return current; }
  std::optional<AgentLoopSuspension> pendingSuspension(UUID) const override { return std::nullopt; }
  bool hasActiveTurn(UUID) const override { return false; }
  std::optional<UUID> currentTurnID(UUID) const override { return std::nullopt; }
  void setLifecycleHooks(std::shared_ptr<kivo::provider_lifecycle_hooks::LifecycleHooksProviding>) override {}
};

}  // namespace

TEST(AgentLoopContractTest, DefaultsRetryByStateOnlyAndSuppressNothing) {
  ScopedMainActor main;
  MinimalAgentLoop loop;
  const UUID conversation = UUID::random();
  loop.setAutoReplySuppressed(true, conversation);
  EXPECT_FALSE(loop.isAutoReplySuppressed(conversation));
  EXPECT_FALSE(loop.lastFailure(conversation));
  auto observation = loop.addObserver([](const AgentLoopEvent&) {});
  observation->cancel();

  std::vector<std::string> results;
  auto retry = [&]() -> Task<void> {
    try {
      const auto outcome = co_await loop.retryFailedTurn(conversation, UUID::random());
      results.push_back(outcome == AgentLoopOutcome::completed() ? "ran" : "other");
    } catch (const AgentLoopError& error) {
      results.push_back(error.caseName());
    }
  };
  for (auto state :
       {AgentLoopState::completed, AgentLoopState::idle, AgentLoopState::cancelled, AgentLoopState::failed}) {
    loop.current = state;
    spawn(retry);
    main.runUntilIdle();
  }
  EXPECT_EQ(results,
            (std::vector<std::string>{"invalidRetryRequest", "invalidRetryRequest", "invalidRetryRequest", "ran"}));

  spawn([&]() -> Task<void> { co_await loop.cancelAndWait(conversation); });
  main.runUntilIdle();
  EXPECT_EQ(loop.cancels, 1);
}
