#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Json/JsonError.hpp"
#include "PluginACP/ACPClientRequester.hpp"

namespace kivo::plugin_acp {
namespace {

using namespace std::chrono_literals;
using platform::async::Task;
using provider_acp::ACPError;
using provider_acp::ACPMessage;
using provider_acp::ACPSessionId;
using provider_acp::JSONValue;
using RequestError = ACPClientRequester::RequestError;

// How one awaited operation ended.
template <class T>
struct Outcome {
  bool done = false;
  T result{};
  std::optional<RequestError> error;
  std::string otherError;

  std::string errorText() const { return error ? error->what() : otherError; }
};

// Runs the task that `makeTask` gives in a new task; the outcome fills in as the main actor runs.
template <class T, class MakeTask>
std::shared_ptr<Outcome<T>> track(MakeTask makeTask, platform::async::TaskHandle<void>* handle = nullptr) {
  auto outcome = std::make_shared<Outcome<T>>();
  auto task = platform::async::spawn([outcome, makeTask]() -> Task<void> {
    try {
      outcome->result = co_await makeTask();
    } catch (const RequestError& error) {
      outcome->error = error;
    } catch (const platform::json::JsonError& error) {
      outcome->otherError = error.message();
    } catch (const std::exception& error) {
      outcome->otherError = error.what();
    }
    outcome->done = true;
  });
  if (handle != nullptr) *handle = task;
  return outcome;
}

using RequestOutcome = Outcome<std::optional<JSONValue>>;
using PermissionOutcome = Outcome<provider_acp::ACPRequestPermissionResult>;

class ACPClientRequesterTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("KIVO_ACP_REQUEST_TIMEOUT"); }
  void TearDown() override {
    ::unsetenv("KIVO_ACP_REQUEST_TIMEOUT");
    // Every request still open times out, so that no awaiting task is left suspended.
    mainActor.executor().advance(platform::async::Duration::max());
  }

  std::shared_ptr<ACPClientRequester> makeRequester(std::optional<double> defaultTimeout = std::nullopt,
                                                    std::optional<double> permissionTimeout = std::nullopt) {
    return keep(ACPClientRequester::make([this](const ACPMessage& message) { sent.push_back(message); }, defaultTimeout,
                                         permissionTimeout));
  }
  std::shared_ptr<ACPClientRequester> keep(std::shared_ptr<ACPClientRequester> requester) {
    requesters.push_back(requester);
    return requester;
  }

  // Starts a task that awaits one request.
  std::shared_ptr<RequestOutcome> start(const std::shared_ptr<ACPClientRequester>& requester, std::string method,
                                        std::optional<ACPSessionId> session = std::nullopt,
                                        std::optional<double> timeout = std::nullopt,
                                        std::optional<JSONValue> params = std::nullopt) {
    auto outcome = track<std::optional<JSONValue>>([=] { return requester->request(method, params, session, timeout); },
                                                   &lastTask);
    mainActor.runUntilIdle();
    return outcome;
  }

  platform::async::ScopedMainActor mainActor;
  std::vector<ACPMessage> sent;
  std::vector<std::shared_ptr<ACPClientRequester>> requesters;
  platform::async::TaskHandle<void> lastTask;
};

TEST_F(ACPClientRequesterTest, IdsCountUpFrom1000) {
  auto requester = makeRequester();
  start(requester, "fs/read_text_file", ACPSessionId("s"), std::nullopt, JSONValue::parse(R"({"path":"/a"})"));
  start(requester, "fs/write_text_file");
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].encoded(), R"({"jsonrpc":"2.0","id":1000,"method":"fs/read_text_file","params":{"path":"/a"}})");
  EXPECT_EQ(sent[1].encoded(), R"({"jsonrpc":"2.0","id":1001,"method":"fs/write_text_file"})");
}

TEST_F(ACPClientRequesterTest, AnAnswerMatchesItsRequestByJSONValue) {
  auto requester = makeRequester();
  auto first = start(requester, "fs/read_text_file");
  auto second = start(requester, "fs/write_text_file");

  requester->resolve(JSONValue::string("1000"), JSONValue::integer(1));
  requester->resolve(JSONValue::integer(7), JSONValue::integer(1));
  requester->reject(JSONValue::number(1000.0), ACPError{-1, "x"});
  mainActor.runUntilIdle();
  EXPECT_FALSE(first->done);

  requester->resolve(JSONValue::integer(1000), JSONValue::parse(R"({"content":"x"})"));
  requester->resolve(JSONValue::integer(1001), std::nullopt);
  requester->resolve(JSONValue::integer(1000), JSONValue::integer(2));  // a second answer is dropped
  mainActor.runUntilIdle();
  ASSERT_TRUE(first->done);
  EXPECT_EQ(first->result, JSONValue::parse(R"({"content":"x"})"));
  ASSERT_TRUE(second->done);
  EXPECT_FALSE(second->error);
  EXPECT_EQ(second->result, std::nullopt);
}

TEST_F(ACPClientRequesterTest, AClientErrorFailsTheRequest) {
  auto requester = makeRequester();
  auto outcome = start(requester, "fs/write_text_file");
  requester->reject(JSONValue::integer(1000), ACPError{-32000, "denied", JSONValue::string("detail")});
  mainActor.runUntilIdle();
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->errorText(), "ACP request failed (-32000): denied: detail");
  EXPECT_EQ(outcome->error->kind(), RequestError::Kind::remote);
  EXPECT_EQ(outcome->error->remoteError()->data, JSONValue::string("detail"));
}

// Editors put why they refused into the error's data, under the generic message of its code.
TEST(ACPClientRequesterError, ATextSaysWhatTheClientsDataSays) {
  const struct {
    const char* data;  // null: no data
    const char* text;
  } cases[] = {
      {nullptr, "ACP request failed (-32603): Internal error"},
      {R"({"details":"Permission denied for fs/write_text_file"})",
       "ACP request failed (-32603): Internal error: Permission denied for fs/write_text_file"},
      {R"({"reason":"Read-only buffer","path":"/w/a"})", "ACP request failed (-32603): Internal error: Read-only buffer"},
      {R"("Internal error")", "ACP request failed (-32603): Internal error"},
      {R"({"_errors":[],"path":{"_errors":["Invalid input: expected string, received undefined"]},)"
       R"("line":{"_errors":["Too small: expected number to be >=0"]}})",
       "ACP request failed (-32603): Internal error: line: Too small: expected number to be >=0; path: Invalid "
       "input: expected string, received undefined"},
      {R"({"errors":[{"type":"missing","loc":["path"],"msg":"Field required"},)"
       R"({"loc":["range",0],"msg":"Input should be a valid integer"}]})",
       "ACP request failed (-32603): Internal error: path: Field required; range.0: Input should be a valid integer"},
      {R"({"code":7})", "ACP request failed (-32603): Internal error"},
      {R"([1,2])", "ACP request failed (-32603): Internal error"},
  };
  for (const auto& c : cases) {
    const std::optional<JSONValue> data =
        c.data == nullptr ? std::nullopt : std::optional<JSONValue>(JSONValue::parse(c.data));
    EXPECT_EQ(std::string(RequestError::remote(ACPError{-32603, "Internal error", data}).what()), c.text)
        << (c.data ? c.data : "no data");
  }
  const std::string longText(2000, 'x');
  const std::string cut = RequestError::remote(ACPError{-1, "m", JSONValue::string(longText)}).what();
  EXPECT_EQ(cut, "ACP request failed (-1): m: " + std::string(600, 'x') + "…");
}

TEST_F(ACPClientRequesterTest, TimeOutsComeFromTheEnvironment) {
  const struct {
    const char* variable;  // null: not set
    double defaultTimeout;
    double permissionTimeout;
  } cases[] = {{nullptr, 60, 300}, {"120", 120, 300}, {"900", 900, 900}, {"300", 300, 300}, {"soon", 60, 300}};
  for (const auto& c : cases) {
    if (c.variable) {
      ::setenv("KIVO_ACP_REQUEST_TIMEOUT", c.variable, 1);
    } else {
      ::unsetenv("KIVO_ACP_REQUEST_TIMEOUT");
    }
    auto requester = makeRequester();
    EXPECT_EQ(requester->defaultTimeout(), c.defaultTimeout) << (c.variable ? c.variable : "unset");
    EXPECT_EQ(requester->permissionTimeout(), c.permissionTimeout) << (c.variable ? c.variable : "unset");
  }
  ::setenv("KIVO_ACP_REQUEST_TIMEOUT", "900", 1);
  auto given = makeRequester(5, 7);
  EXPECT_EQ(given->defaultTimeout(), 5);
  EXPECT_EQ(given->permissionTimeout(), 7);
}

TEST_F(ACPClientRequesterTest, ARequestTimesOutAndALateAnswerIsDropped) {
  auto requester = makeRequester();
  auto outcome = start(requester, "fs/read_text_file");
  auto ownTimeout = start(requester, "fs/write_text_file", std::nullopt, 90.0);
  mainActor.advance(59s);
  EXPECT_FALSE(outcome->done);
  mainActor.advance(1s);
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(outcome->errorText(), "ACP request timed out: fs/read_text_file");
  EXPECT_EQ(outcome->error->kind(), RequestError::Kind::timeout);
  EXPECT_FALSE(ownTimeout->done);

  requester->resolve(JSONValue::integer(1000), JSONValue::integer(1));
  mainActor.runUntilIdle();
  EXPECT_EQ(outcome->result, std::nullopt);

  mainActor.advance(30s);
  EXPECT_EQ(ownTimeout->errorText(), "ACP request timed out: fs/write_text_file");
  EXPECT_TRUE(sent.size() == 2U);  // nothing is sent to the client for a time-out
}

TEST_F(ACPClientRequesterTest, ATimeOutOfZeroOrLessFiresAtOnce) {
  auto requester = makeRequester(0);
  auto zero = start(requester, "fs/read_text_file");
  auto negative = start(requester, "fs/read_text_file", std::nullopt, -5.0);
  EXPECT_EQ(zero->errorText(), "ACP request timed out: fs/read_text_file");
  EXPECT_EQ(negative->errorText(), "ACP request timed out: fs/read_text_file");
}

TEST_F(ACPClientRequesterTest, AnEndlessTimeOutStillWaitsForTheAnswer) {
  auto requester = makeRequester(1e30);
  auto outcome = start(requester, "fs/read_text_file");
  mainActor.advance(std::chrono::hours(24 * 365));
  EXPECT_FALSE(outcome->done);
  requester->resolve(JSONValue::integer(1000), JSONValue::integer(1));
  mainActor.runUntilIdle();
  EXPECT_EQ(outcome->result, JSONValue::integer(1));
}

TEST_F(ACPClientRequesterTest, CancellingASessionFailsOnlyItsRequests) {
  auto requester = makeRequester();
  auto a1 = start(requester, "fs/read_text_file", ACPSessionId("sess_A"));
  auto b = start(requester, "fs/read_text_file", ACPSessionId("sess_B"));
  auto a2 = start(requester, "session/request_permission", ACPSessionId("sess_A"));
  auto none = start(requester, "fs/read_text_file");

  requester->cancel(ACPSessionId("sess_A"));
  requester->cancel(ACPSessionId("sess_A"));
  mainActor.runUntilIdle();
  EXPECT_EQ(a1->errorText(), "ACP request cancelled: session/sess_A");
  EXPECT_EQ(a2->errorText(), "ACP request cancelled: session/sess_A");
  EXPECT_EQ(a1->error->kind(), RequestError::Kind::cancelled);
  EXPECT_FALSE(b->done);
  EXPECT_FALSE(none->done);

  requester->resolve(JSONValue::integer(1001), JSONValue::boolean(true));
  mainActor.runUntilIdle();
  EXPECT_EQ(b->result, JSONValue::boolean(true));
}

TEST_F(ACPClientRequesterTest, CancellingTheAwaitingTaskDoesNotEndTheWait) {
  auto requester = makeRequester();
  auto outcome = start(requester, "fs/read_text_file");
  lastTask.cancel();
  mainActor.runUntilIdle();
  EXPECT_FALSE(outcome->done);
  requester->resolve(JSONValue::integer(1000), JSONValue::integer(3));
  mainActor.runUntilIdle();
  EXPECT_EQ(outcome->result, JSONValue::integer(3));
}

TEST_F(ACPClientRequesterTest, AnUndeliverableRequestEndsWithItsTimeOut) {
  auto requester = keep(ACPClientRequester::make([](const ACPMessage&) { throw std::runtime_error("gone"); }, 10));
  auto outcome = start(requester, "fs/read_text_file");
  EXPECT_FALSE(outcome->done);
  mainActor.advance(10s);
  EXPECT_EQ(outcome->errorText(), "ACP request timed out: fs/read_text_file");
}

class PermissionRequestTest : public ACPClientRequesterTest {
 protected:
  // Starts a permission request of session "sess_P" offering one option.
  std::shared_ptr<PermissionOutcome> ask(const std::shared_ptr<ACPClientRequester>& requester) {
    provider_acp::ACPRequestPermissionParams params{ACPSessionId("sess_P"), provider_acp::ToolCallUpdate{"call_1"}};
    params.options = {{"allow_once", "Allow", provider_acp::ACPPermissionOptionKind::allowOnce}};
    auto outcome =
        track<provider_acp::ACPRequestPermissionResult>([=] { return requester->requestPermission(params); });
    mainActor.runUntilIdle();
    return outcome;
  }
};

TEST_F(PermissionRequestTest, SendsTheParamsAndReadsTheOutcome) {
  auto requester = makeRequester();
  auto outcome = ask(requester);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].id(), JSONValue::integer(1000));
  EXPECT_EQ(sent[0].method(), "session/request_permission");
  EXPECT_EQ(sent[0].asRequest()->params, JSONValue::parse(R"({"sessionId":"sess_P","toolCall":{"toolCallId":"call_1"},
      "options":[{"optionId":"allow_once","name":"Allow","kind":"allow_once"}]})"));
  requester->resolve(JSONValue::integer(1000),
                     JSONValue::parse(R"({"outcome":{"outcome":"selected","optionId":"allow_once"}})"));
  mainActor.runUntilIdle();
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(outcome->errorText(), "");
  EXPECT_EQ(outcome->result.outcome.optionId(), "allow_once");
}

TEST_F(PermissionRequestTest, UnreadableAnswers) {
  auto requester = makeRequester();
  auto noResult = ask(requester);
  auto nullResult = ask(requester);
  auto unknownOutcome = ask(requester);
  requester->resolve(JSONValue::integer(1000), std::nullopt);
  requester->resolve(JSONValue::integer(1001), JSONValue::null());
  requester->resolve(JSONValue::integer(1002), JSONValue::parse(R"({"outcome":{"outcome":"allow"}})"));
  mainActor.runUntilIdle();
  EXPECT_EQ(noResult->errorText(), "ACP request failed (-32602): Invalid params");
  EXPECT_FALSE(nullResult->error);
  EXPECT_NE(nullResult->otherError, "");
  EXPECT_EQ(unknownOutcome->otherError, "未知 permission outcome：allow");
}

TEST_F(PermissionRequestTest, WaitsThePermissionTimeOutAndBelongsToItsSession) {
  auto requester = makeRequester();
  auto timedOut = ask(requester);
  mainActor.advance(299s);
  EXPECT_FALSE(timedOut->done);
  mainActor.advance(1s);
  EXPECT_EQ(timedOut->errorText(), "ACP request timed out: session/request_permission");

  auto cancelled = ask(requester);
  requester->cancel(ACPSessionId("sess_P"));
  mainActor.runUntilIdle();
  EXPECT_EQ(cancelled->errorText(), "ACP request cancelled: session/sess_P");
}

}  // namespace
}  // namespace kivo::plugin_acp
