#include <gtest/gtest.h>

#include "ProviderACP/ACPInitialize.hpp"
#include "ProviderACP/ACPVersion.hpp"
#include "WireTestSupport.hpp"

namespace kivo::provider_acp {
namespace {

using test::decode;
using test::decodeFailure;
using test::encode;
using test::json;

TEST(InitializeRecordTest, ParamsWithEmptyOrNoCapabilities) {
  // Capabilities the client leaves out are all absent, as an empty object gives them.
  for (const char* text : {R"({"protocolVersion":1,"clientCapabilities":{}})", R"({"protocolVersion":1})",
                           R"({"protocolVersion":1,"clientCapabilities":null})"}) {
    const auto params = decode<ACPInitializeParams>(text);
    EXPECT_EQ(params, (ACPInitializeParams{1, {}, std::nullopt})) << text;
    EXPECT_EQ(encode(params), json(R"({"protocolVersion":1,"clientCapabilities":{}})")) << text;
  }
}

TEST(InitializeRecordTest, ParamsThatFailAsAWhole) {
  const char* cases[] = {
      R"({"clientCapabilities":{}})",
      R"({"protocolVersion":1,"clientCapabilities":[]})",
      R"({"protocolVersion":"1","clientCapabilities":{}})",
      R"({"protocolVersion":1.5,"clientCapabilities":{}})",
      R"({"protocolVersion":true,"clientCapabilities":{}})",
      R"({"protocolVersion":1,"clientCapabilities":{"terminal":1}})",
      R"({"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":"true"}}})",
      R"({"protocolVersion":1,"clientCapabilities":{"fs":5}})",
      R"({"protocolVersion":1,"clientCapabilities":{},"clientInfo":{"title":"t"}})",
      R"([])",
  };
  for (const char* text : cases) EXPECT_NE(decodeFailure<ACPInitializeParams>(text), "") << text;
}

TEST(InitializeRecordTest, FlagsKeepThreeStates) {
  const struct {
    const char* capabilities;
    ACPClientCapabilities expected;
  } cases[] = {
      {R"({"fs":{"readTextFile":true}})", {ACPFSClientCapabilities{true, std::nullopt}, std::nullopt}},
      {R"({"fs":{}})", {ACPFSClientCapabilities{}, std::nullopt}},
      {R"({"fs":null})", {std::nullopt, std::nullopt}},
      {R"({"terminal":false})", {std::nullopt, false}},
      {R"({"fs":{"writeTextFile":false,"other":1},"unknown":{"x":1}})",
       {ACPFSClientCapabilities{std::nullopt, false}, std::nullopt}},
  };
  for (const auto& c : cases) {
    const auto params = decode<ACPInitializeParams>(std::string(R"({"protocolVersion":1,"clientCapabilities":)") +
                                                    c.capabilities + "}");
    EXPECT_EQ(params.clientCapabilities, c.expected) << c.capabilities;
    test::expectRoundTrip(params);
  }
  EXPECT_EQ(encode(ACPClientCapabilities{ACPFSClientCapabilities{}, false}), json(R"({"fs":{},"terminal":false})"));
}

TEST(InitializeRecordTest, ClientInfo) {
  EXPECT_EQ(
      decode<ACPInitializeParams>(R"({"protocolVersion":2,"clientCapabilities":{},"clientInfo":null})").clientInfo,
      std::nullopt);
  const auto params = decode<ACPInitializeParams>(
      R"({"protocolVersion":2,"clientCapabilities":{},"clientInfo":{"name":"zed","extra":true}})");
  EXPECT_EQ(params.clientInfo, (ACPImplementationInfo{"zed"}));
  EXPECT_EQ(encode(*params.clientInfo), json(R"({"name":"zed"})"));
}

TEST(InitializeRecordTest, ResultEncoding) {
  EXPECT_EQ(encode(ACPInitializeResult{1}), json(R"({"protocolVersion":1,"agentCapabilities":{}})"));

  ACPInitializeResult result{ACPVersion::current};
  result.agentCapabilities.loadSession = false;
  result.agentCapabilities.promptCapabilities = ACPPromptCapabilities{false, false, false};
  result.agentInfo = ACPImplementationInfo{"kivo-acp", "Kivo ACP", "0.1.0"};
  result.authMethods = std::vector<ACPAuthMethod>{};
  EXPECT_EQ(encode(result), json(R"({"protocolVersion":1,
      "agentCapabilities":{"loadSession":false,"promptCapabilities":{"image":false,"audio":false,"embeddedContext":false}},
      "agentInfo":{"name":"kivo-acp","title":"Kivo ACP","version":"0.1.0"},"authMethods":[]})"));
  test::expectRoundTrip(result);

  ACPAgentCapabilities capabilities;
  capabilities.mcpCapabilities = ACPMCPCapabilities{true, std::nullopt};
  capabilities.auth = ACPAuthCapabilities{ACPLogoutCapabilities{}};
  capabilities.sessionCapabilities = ACPSessionCapabilities{ACPEmptyCapability{}, std::nullopt};
  EXPECT_EQ(encode(capabilities),
            json(R"({"mcpCapabilities":{"http":true},"auth":{"logout":{}},"sessionCapabilities":{"resume":{}}})"));
}

TEST(InitializeRecordTest, EmptyCapabilitiesArePresentForAnyValueButNull) {
  const char* present[] = {"true", "false", "0", "\"x\"", "[]", "{}", R"({"a":1})"};
  for (const char* value : present) {
    const auto text = std::string(R"({"auth":{"logout":)") + value + R"(},"sessionCapabilities":{"resume":)" + value +
                      R"(,"close":)" + value + "}}";
    const auto capabilities = decode<ACPAgentCapabilities>(text);
    EXPECT_TRUE(capabilities.auth->logout.has_value()) << value;
    EXPECT_TRUE(capabilities.sessionCapabilities->resume.has_value()) << value;
    EXPECT_TRUE(capabilities.sessionCapabilities->close.has_value()) << value;
  }
  const auto absent = decode<ACPAgentCapabilities>(R"({"auth":{"logout":null},"sessionCapabilities":{}})");
  EXPECT_EQ(absent.auth, ACPAuthCapabilities{});
  EXPECT_EQ(absent.sessionCapabilities, ACPSessionCapabilities{});
}

TEST(InitializeRecordTest, AuthMethodsAreObjects) {
  const auto result = decode<ACPInitializeResult>(
      R"({"protocolVersion":1,"agentCapabilities":{},"authMethods":[{"id":"key","name":"API key"}]})");
  EXPECT_EQ(result.authMethods, (std::vector<ACPAuthMethod>{{"key", "API key"}}));
  EXPECT_NE(decodeFailure<ACPInitializeResult>(R"({"protocolVersion":1,"agentCapabilities":{},"authMethods":["key"]})"),
            "");
  EXPECT_NE(decodeFailure<ACPInitializeResult>(R"({"protocolVersion":1})"), "");
}

}  // namespace
}  // namespace kivo::provider_acp
