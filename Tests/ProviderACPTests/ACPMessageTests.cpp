#include <gtest/gtest.h>

#include <cstdint>

#include "ProviderACP/ACPInitialize.hpp"
#include "ProviderACP/ACPMessage.hpp"
#include "WireTestSupport.hpp"

namespace kivo::provider_acp {
namespace {

using test::json;

TEST(ACPMessageTest, DecodesEachCase) {
  const struct {
    const char* text;
    ACPMessage expected;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"x"})", ACPMessage::request(JSONValue::integer(7), "x")},
      {R"({"jsonrpc":"2.0","id":"a","method":"x","params":null})", ACPMessage::request(JSONValue::string("a"), "x")},
      {R"({"jsonrpc":"2.0","id":null,"method":"x","params":{"k":[1]}})",
       ACPMessage::request(JSONValue::null(), "x", JSONValue::parse(R"({"k":[1]})"))},
      {R"({"jsonrpc":"2.0","id":3,"result":null})", ACPMessage::response(JSONValue::integer(3), JSONValue::null())},
      {R"({"jsonrpc":"2.0","id":3})", ACPMessage::response(JSONValue::integer(3))},
      // An "error" that is not a well-formed error object falls back to a response.
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1}})", ACPMessage::response(JSONValue::integer(3))},
      {R"({"jsonrpc":"2.0","id":3,"error":5,"result":true})",
       ACPMessage::response(JSONValue::integer(3), JSONValue::boolean(true))},
      // A well-formed one wins over "result".
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":-1,"message":"m","data":null},"result":1})",
       ACPMessage::error(JSONValue::integer(3), ACPError{-1, "m"})},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":-1,"message":"m","data":{"d":2}}})",
       ACPMessage::error(JSONValue::integer(3), ACPError{-1, "m", JSONValue::parse(R"({"d":2})")})},
      {R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s"},"extra":1})",
       ACPMessage::notification("session/cancel", JSONValue::parse(R"({"sessionId":"s"})"))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ACPMessage::decoded(c.text), c.expected) << c.text;
  }
}

TEST(ACPMessageTest, RefusesWhatIsNoMessage) {
  // JSON that is no message: the id to answer with, and the reason where it is fixed.
  const struct {
    const char* text;
    JSONValue id;
    const char* message;  // empty: any reader error
  } invalid[] = {
      {R"({"jsonrpc":"1.0","method":"x"})", JSONValue::null(), "不支持的 JSON-RPC 版本：1.0"},
      {R"({"jsonrpc":"1.0","id":4,"method":"x"})", JSONValue::integer(4), "不支持的 JSON-RPC 版本：1.0"},
      {R"({"jsonrpc":"2.0"})", JSONValue::null(),
       "消息必须携带 id（request/response）或 method（request/notification）"},
      {R"({"method":"x","id":"a"})", JSONValue::string("a"), ""},
      {R"({"jsonrpc":2,"method":"x"})", JSONValue::null(), ""},
      {R"({"jsonrpc":"2.0","id":1,"method":7})", JSONValue::integer(1), ""},
      {R"({"jsonrpc":"2.0","id":1,"method":null})", JSONValue::integer(1), ""},
      {R"({"jsonrpc":"2.0","method":["x"]})", JSONValue::null(), ""},
      {R"({"jsonrpc":"2.0","id":{"n":1},"method":"x"})", JSONValue::null(), ""},
      {R"({"jsonrpc":"2.0","id":true,"method":"x"})", JSONValue::null(), ""},
      {R"({"jsonrpc":"2.0","id":[1],"result":1})", JSONValue::null(), ""},
      {R"({"jsonrpc":"1.0","id":18446744073709551615,"method":"x"})", JSONValue::unsignedInteger(UINT64_MAX), ""},
      {R"([{"jsonrpc":"2.0","id":1,"method":"initialize"}])", JSONValue::null(), ""},
      {"[]", JSONValue::null(), ""},
      {"\"2.0\"", JSONValue::null(), ""},
      {"5", JSONValue::null(), ""},
      {"null", JSONValue::null(), ""},
  };
  for (const auto& c : invalid) {
    try {
      (void)ACPMessage::decoded(c.text);
      ADD_FAILURE() << "decoded: " << c.text;
    } catch (const ACPInvalidMessageError& error) {
      EXPECT_EQ(error.id(), c.id) << c.text;
      if (*c.message != '\0') {
        EXPECT_EQ(error.message(), c.message) << c.text;
      }
    } catch (const std::exception& error) {
      ADD_FAILURE() << c.text << ": not an invalid message: " << error.what();
    }
  }
  // Text that is not JSON at all fails with the reader's error alone.
  for (const char* text : {"hello", "", "{\"jsonrpc\":\"2.0\",", "{} {}"}) {
    try {
      (void)ACPMessage::decoded(text);
      ADD_FAILURE() << "decoded: " << text;
    } catch (const ACPInvalidMessageError&) {
      ADD_FAILURE() << text << ": read as JSON";
    } catch (const platform::json::JsonError& error) {
      EXPECT_EQ(error.kind(), platform::json::JsonError::Kind::syntax) << text;
    }
  }
}

TEST(ACPMessageTest, IDsOfTheWholeSixtyFourBitRangeComeBackDigitForDigit) {
  for (const char* id :
       {"-9223372036854775808", "9223372036854775807", "9223372036854775808", "18446744073709551615"}) {
    const auto request = ACPMessage::decoded(std::string(R"({"jsonrpc":"2.0","method":"x","id":)") + id + "}");
    EXPECT_EQ(ACPMessage::response(*request.id()).encoded(), std::string(R"({"jsonrpc":"2.0","id":)") + id + "}");
  }
}

TEST(ACPMessageTest, EncodesCompactlyWithTheVersionFirst) {
  EXPECT_EQ(ACPMessage::error(JSONValue::null(), ACPError::parseError()).encoded(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  EXPECT_EQ(ACPMessage::response(JSONValue::integer(7), JSONValue::null()).encoded(),
            R"({"jsonrpc":"2.0","id":7,"result":null})");
  EXPECT_EQ(ACPMessage::response(JSONValue::integer(7)).encoded(), R"({"jsonrpc":"2.0","id":7})");
  EXPECT_EQ(ACPMessage::request(JSONValue::null(), "m").encoded(), R"({"jsonrpc":"2.0","id":null,"method":"m"})");
  EXPECT_EQ(ACPMessage::notification("n", JSONValue::parse(R"({"t":"a\nb"})")).encoded(),
            R"({"jsonrpc":"2.0","method":"n","params":{"t":"a\nb"}})");
  // Invalid UTF-8 in a text never breaks the line.
  const auto repaired = ACPMessage::notification("n", JSONValue::string("a\xff")).encoded();
  EXPECT_EQ(repaired, "{\"jsonrpc\":\"2.0\",\"method\":\"n\",\"params\":\"a\xef\xbf\xbd\"}");
}

TEST(ACPMessageTest, ReadsBackWhatItWrites) {
  const ACPMessage messages[] = {
      ACPMessage::request(JSONValue::integer(1000), "fs/read_text_file", JSONValue::parse(R"({"path":"/a"})")),
      ACPMessage::response(JSONValue::string("x"), JSONValue::parse("[1,2.5]")),
      ACPMessage::error(JSONValue::integer(2), ACPError{-32000, "denied", JSONValue::string("why")}),
      ACPMessage::notification("session/update"),
  };
  for (const auto& message : messages) EXPECT_EQ(ACPMessage::decoded(message.encoded()), message) << message.encoded();
}

TEST(ACPMessageTest, AccessorsAndBuilders) {
  const auto request = ACPMessage::makeRequest(1000, "initialize", ACPInitializeParams{1});
  EXPECT_EQ(request.id(), JSONValue::integer(1000));
  EXPECT_EQ(request.method(), "initialize");
  EXPECT_EQ(request.asRequest()->params->toJSON(), json(R"({"protocolVersion":1,"clientCapabilities":{}})"));

  const auto notification = ACPMessage::makeNotification("session/update", ACPImplementationInfo{"n"});
  EXPECT_EQ(notification.id(), std::nullopt);
  EXPECT_EQ(notification.method(), "session/update");

  const auto response = ACPMessage::makeResponse(JSONValue::string("r"), ACPImplementationInfo{"n"});
  EXPECT_EQ(response.id(), JSONValue::string("r"));
  EXPECT_EQ(response.method(), std::nullopt);
  EXPECT_EQ(response.asResponse()->result->toJSON(), json(R"({"name":"n"})"));
}

// The envelope as a document, the way messages were once written: the reference for the text.
platform::json::OrderedJson documentOf(const ACPMessage& message) {
  platform::json::OrderedJson json = platform::json::OrderedJson::object();
  json["jsonrpc"] = "2.0";
  if (const auto* request = message.asRequest()) {
    json["id"] = request->id.toOrderedJSON();
    json["method"] = request->method;
    if (request->params) json["params"] = request->params->toOrderedJSON();
  } else if (const auto* response = message.asResponse()) {
    json["id"] = response->id.toOrderedJSON();
    if (response->result) json["result"] = response->result->toOrderedJSON();
  } else if (const auto* error = message.asError()) {
    json["id"] = error->id.toOrderedJSON();
    platform::json::OrderedJson body = platform::json::OrderedJson::object();
    body["code"] = error->error.code;
    body["message"] = error->error.message;
    if (error->error.data) body["data"] = error->error.data->toOrderedJSON();
    json["error"] = std::move(body);
  } else if (const auto* notification = message.asNotification()) {
    json["method"] = notification->method;
    if (notification->params) json["params"] = notification->params->toOrderedJSON();
  }
  return json;
}

TEST(ACPMessageTest, EveryKindIsWrittenAsItsDocument) {
  const JSONValue params = JSONValue::object(
      {{"sessionId", JSONValue::string("sess_1")},
       {"update", JSONValue::object({{"content", JSONValue::object({{"text", JSONValue::string("a \"b\"\n\u00e9")},
                                                                    {"type", JSONValue::string("text")}})},
                                     {"sessionUpdate", JSONValue::string("agent_message_chunk")}})}});
  const std::vector<ACPMessage> messages = {
      ACPMessage::request(JSONValue::integer(7), "session/prompt", params),
      ACPMessage::request(JSONValue::string("x\ty"), "m", std::nullopt),
      ACPMessage::response(JSONValue::integer(1), params),
      ACPMessage::response(JSONValue::null(), std::nullopt),
      ACPMessage::error(JSONValue::integer(2), ACPError::parseError()),
      ACPMessage::error(JSONValue::string("e"), ACPError{-32000, "boom \"quoted\"", params}),
      ACPMessage::notification("session/update", params),
      ACPMessage::notification("n", std::nullopt),
  };
  for (const auto& message : messages) {
    const std::string expected = platform::json::dump(documentOf(message));
    SCOPED_TRACE(expected);
    EXPECT_EQ(message.encoded(), expected);
    EXPECT_EQ(ACPMessage::decoded(message.encoded()), message);
  }
}

}  // namespace
}  // namespace kivo::provider_acp
