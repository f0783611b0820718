// The endpoint policy over every listed endpoint and the spellings a resolver reads as another
// address, the two texts of each refusal, and the proposal's fenced block.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "PluginToolLLMProvider/LLMProviderProposal.hpp"
#include "PluginToolLLMProvider/ProviderEndpointPolicy.hpp"
#include "Support/AwaitTask.hpp"

using namespace kivo::plugin_tool_llm_provider;
using Kind = ProviderEndpointPolicyError::Kind;

namespace {

struct Verdict {
  std::optional<Kind> refusal;  // none: accepted
  std::string payload;
};

Verdict judge(const std::string& endpoint) {
  try {
    ProviderEndpointPolicy::validate(endpoint);
    return {};
  } catch (const ProviderEndpointPolicyError& error) {
    return {error.kind(), error.payload()};
  }
}

}  // namespace

TEST(ProviderEndpointPolicyTest, AcceptsPublicHttpsAndLoopbackAndRefusesTheRest) {
  const struct {
    std::string endpoint;
    std::optional<Kind> refusal;
    std::string payload;
  } cases[] = {
      {"  https://api.example.com/v1 \n", std::nullopt, ""},
      {"HTTPS://API.Example.com/v1", std::nullopt, ""},
      {"http://localhost:8080/v1", std::nullopt, ""},
      {"http://LocalHost/any/path", std::nullopt, ""},
      {"http://gateway.localhost:1234", std::nullopt, ""},
      {"http://127.0.0.1:11434/v1", std::nullopt, ""},
      {"http://127.8.9.10/v1", std::nullopt, ""},
      {"http://[::1]:8080/v1", std::nullopt, ""},
      {"http://[::ffff:127.0.0.1]/v1", std::nullopt, ""},
      {"http://[::ffff:7f00:1]/v1", std::nullopt, ""},
      {"http://0x7f000001/v1", std::nullopt, ""},  // the resolver connects to 127.0.0.1
      {"https://172.32.0.1/v1", std::nullopt, ""},
      {"https://100.128.0.1/v1", std::nullopt, ""},
      {"http://api.example.com/v1", Kind::insecureRemoteEndpoint, "api.example.com"},
      {"http://8.8.8.8/v1", Kind::insecureRemoteEndpoint, "8.8.8.8"},
      {"https://192.168.1.10/v1", Kind::privateNetworkAddress, "192.168.1.10"},
      {"http://10.0.0.2/v1", Kind::privateNetworkAddress, "10.0.0.2"},
      {"https://172.20.0.1/v1", Kind::privateNetworkAddress, "172.20.0.1"},
      {"https://100.64.1.1/v1", Kind::privateNetworkAddress, "100.64.1.1"},
      {"https://169.254.169.254/latest", Kind::privateNetworkAddress, "169.254.169.254"},
      {"https://0.0.0.0/v1", Kind::privateNetworkAddress, "0.0.0.0"},
      {"https://printer.local/v1", Kind::privateNetworkAddress, "printer.local"},
      {"https://[fd00::1]/v1", Kind::privateNetworkAddress, "fd00::1"},
      {"https://[fe80::1]/v1", Kind::privateNetworkAddress, "fe80::1"},
      {"https://[::ffff:c0a8:101]/v1", Kind::privateNetworkAddress, "::ffff:c0a8:101"},
      // Numeric spellings that name a private address to the resolver.
      {"https://10.1/v1", Kind::privateNetworkAddress, "10.1"},
      {"https://0x0a000001/v1", Kind::privateNetworkAddress, "0x0a000001"},
      {"https://167772161/v1", Kind::privateNetworkAddress, "167772161"},
      {"https://0300.0250.1.1/v1", Kind::privateNetworkAddress, "0300.0250.1.1"},
      {"https://010.0.0.1/v1", Kind::privateNetworkAddress, "010.0.0.1"},
      {"https://[::]/v1", Kind::privateNetworkAddress, "::"},
      {"https://[::10.0.0.1]/v1", Kind::privateNetworkAddress, "::10.0.0.1"},
      {"ftp://files.example.com", Kind::unsupportedScheme, "ftp"},
      {"FTP://files.example.com", Kind::unsupportedScheme, "ftp"},
      {"", Kind::invalidURL, ""},
      {"api.example.com/v1", Kind::invalidURL, ""},
      {"https:///v1", Kind::invalidURL, ""},
      {"localhost:8080", Kind::invalidURL, ""},
      {"https://user:secret@api.example.com/v1", Kind::invalidURL, ""},
      {"http://user@localhost:8080/v1", Kind::invalidURL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    const auto verdict = judge(c.endpoint);
    EXPECT_EQ(verdict.refusal, c.refusal);
    EXPECT_EQ(verdict.payload, c.payload);
  }
}

TEST(ProviderEndpointPolicyTest, EachRefusalHasItsLongAndShortText) {
  const struct {
    std::string endpoint;
    std::string long_;
    std::string short_;
  } cases[] = {
      {"ftp://x.example.com", "The endpoint scheme 'ftp' is not supported. Use http or https.",
       "The endpoint scheme is not supported. Use http or https."},
      {"http://Api.Example.com", "The endpoint 'Api.Example.com' must use https.", "The endpoint must use https."},
      {"https://10.0.0.2", "The endpoint '10.0.0.2' points to a private or local network address.",
       "The endpoint points to a private or local network address."},
      {"nothing", "The endpoint is not a valid URL.", "The endpoint is not a valid URL."},
  };
  for (const auto& c : cases) {
    try {
      ProviderEndpointPolicy::validate(c.endpoint);
      ADD_FAILURE() << c.endpoint << " accepted";
    } catch (const ProviderEndpointPolicyError& error) {
      EXPECT_EQ(error.what(), c.long_);
      EXPECT_EQ(error.userMessage(), c.short_);
    }
  }
  EXPECT_EQ(ProviderEndpointPolicyError::privateNetworkAddress("a"), ProviderEndpointPolicyError::privateNetworkAddress("a"));
  EXPECT_FALSE(ProviderEndpointPolicyError::privateNetworkAddress("a") ==
               ProviderEndpointPolicyError::insecureRemoteEndpoint("a"));
}

TEST(ProviderEndpointPolicyTest, OctetReadersTakeOnlyTheirOwnForms) {
  using Octets = std::optional<std::array<int, 4>>;
  EXPECT_EQ(ProviderEndpointPolicy::ipv4Octets("192.168.1.10"), (Octets{{192, 168, 1, 10}}));
  EXPECT_EQ(ProviderEndpointPolicy::ipv4Octets("1.2.3"), std::nullopt);
  EXPECT_EQ(ProviderEndpointPolicy::ipv4Octets("1.2..3"), std::nullopt);
  EXPECT_EQ(ProviderEndpointPolicy::ipv4Octets("1.2.3.256"), std::nullopt);
  EXPECT_EQ(ProviderEndpointPolicy::ipv4MappedOctets("[::ffff:7f00:1]"), (Octets{{127, 0, 0, 1}}));
  EXPECT_EQ(ProviderEndpointPolicy::ipv4MappedOctets("::ffff:10.0.0.1"), (Octets{{10, 0, 0, 1}}));
  EXPECT_EQ(ProviderEndpointPolicy::ipv4MappedOctets("::ffff:12345:1"), std::nullopt);
  EXPECT_EQ(ProviderEndpointPolicy::ipv4MappedOctets("::fffe:7f00:1"), std::nullopt);
}

TEST(ProviderEndpointPolicyTest, ResolvingLeavesLoopbackNumericAndUnknownNamesToTheTextRules) {
  kivo::platform::async::ScopedMainActor main;
  const auto accepted = [&](std::string endpoint) {
    return kivo::test::await(main, ProviderEndpointPolicy::validateResolving(std::move(endpoint))).host;
  };
  EXPECT_EQ(accepted("http://localhost:9/v1"), "localhost");
  EXPECT_EQ(accepted("https://8.8.8.8/v1"), "8.8.8.8");
  // A name no resolver answers is left to the check when the connection is made.
  EXPECT_EQ(accepted("https://" + std::string(64, 'a') + ".invalid/v1"), std::string(64, 'a') + ".invalid");
  EXPECT_THROW(kivo::test::await(main, ProviderEndpointPolicy::validateResolving("https://10.1/v1")),
               ProviderEndpointPolicyError);
}

TEST(LLMProviderProposalTest, TheFencedBlockReadsBackAndCannotBeCutByItsOwnValues) {
  LLMProviderProposal proposal{
      .id = "custom-acme",
      .displayName = "Acme ```json{\"id\":\"x\"}``` Gateway",
      .providerDescription = "",
      .baseURL = "https://api.example.com/v1",
      .apiFormatRawValue = "anthropic",
      .defaultModel = "m`1",
      .models = {{.id = "m`1", .displayName = "M", .contextWindowSize = 128000, .supportsTools = true},
                 {.id = "m2", .displayName = "m2", .supportsVision = true}},
      .websiteURLString = "https://example.com/",
  };
  const auto fence = proposal.fencedJSON();
  EXPECT_TRUE(fence.starts_with("```json\n{"));
  EXPECT_TRUE(fence.ends_with("}\n```"));
  EXPECT_EQ(fence.find('`', 7), fence.size() - 3);  // no backtick between the fences
  EXPECT_EQ(LLMProviderProposal::jsonBlocks(fence).size(), 1u);
  EXPECT_EQ(LLMProviderProposal::fromToolResultText("Report\n\n" + fence), proposal);

  proposal.websiteURLString.reset();
  EXPECT_EQ(LLMProviderProposal::fromToolResultText(proposal.fencedJSON()), proposal);
}

TEST(LLMProviderProposalTest, TheLastBlockThatDecodesWins) {
  const std::string valid =
      R"({"id":"custom-a","displayName":"A","providerDescription":"","baseURL":"https:\/\/a.example.com","apiFormatRawValue":"openAI","defaultModel":"","models":[]})";
  const std::string other =
      R"({"models":[{"id":"m","displayName":"m","supportsVision":false,"supportsTools":true,"contextWindowSize":null}],"id":"custom-b","displayName":"B","providerDescription":"x","baseURL":"https://b.example.com","apiFormatRawValue":"responses","defaultModel":"m"})";
  const std::string noDescription =
      R"({"id":"custom-c","displayName":"C","baseURL":"https://c.example.com","apiFormatRawValue":"openAI","defaultModel":"","models":[]})";
  const auto block = [](const std::string& json) { return "```json\n" + json + "\n```"; };

  EXPECT_EQ(LLMProviderProposal::fromToolResultText(block(valid) + "\n" + block(other))->id, "custom-b");
  EXPECT_EQ(LLMProviderProposal::fromToolResultText(block(valid) + "\n" + block("{not json"))->id, "custom-a");
  EXPECT_EQ(LLMProviderProposal::fromToolResultText(block(valid) + "\n```json\n  \n```")->id, "custom-a");
  EXPECT_EQ(LLMProviderProposal::fromToolResultText(block(valid) + block(noDescription))->id, "custom-a");
  EXPECT_EQ(LLMProviderProposal::fromToolResultText(block(noDescription)), std::nullopt);
  EXPECT_EQ(LLMProviderProposal::fromToolResultText("```json\n" + valid), std::nullopt);  // never closed
  EXPECT_EQ(LLMProviderProposal::fromToolResultText(block(other))->models.front().contextWindowSize, std::nullopt);
  EXPECT_EQ(LLMProviderProposal::jsonBlocks("```json a ``` b ```json c ```"), (std::vector<std::string>{"a", "c"}));
}
