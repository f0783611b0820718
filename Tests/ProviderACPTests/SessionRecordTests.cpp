#include <gtest/gtest.h>

#include <unordered_set>

#include "ProviderACP/ACPFileSystemRecords.hpp"
#include "ProviderACP/ACPSessionRecords.hpp"
#include "WireTestSupport.hpp"

namespace kivo::provider_acp {
namespace {

using test::decode;
using test::decodeFailure;
using test::encode;
using test::json;

TEST(MCPServerTest, ReadsTheVariantFromTheType) {
  using Stdio = ACPMCPServer::Stdio;
  const struct {
    const char* text;
    ACPMCPServer expected;
    const char* written;
  } cases[] = {
      {R"({"name":"fs","command":"npx"})", {Stdio{"fs", "npx"}}, R"({"name":"fs","command":"npx","args":[],"env":[]})"},
      {R"({"type":"stdio","name":"fs","command":"npx","args":["-y"],"env":[{"name":"K","value":"V"}],"url":"u"})",
       {Stdio{"fs", "npx", {"-y"}, {{"K", "V"}}}},
       R"({"name":"fs","command":"npx","args":["-y"],"env":[{"name":"K","value":"V"}]})"},
      {R"({"type":"","name":"a","command":"c","args":null})",
       {Stdio{"a", "c"}},
       R"({"name":"a","command":"c","args":[],"env":[]})"},
      {R"({"type":null,"name":"a","command":"c"})",
       {Stdio{"a", "c"}},
       R"({"name":"a","command":"c","args":[],"env":[]})"},
      {R"({"type":"HTTP","name":"a","command":"c","url":"u"})",
       {Stdio{"a", "c"}},
       R"({"name":"a","command":"c","args":[],"env":[]})"},
      {R"({"type":"sse","name":"web","url":"https://x","command":"ignored"})",
       {ACPMCPServer::Sse{"web", "https://x"}},
       R"({"type":"sse","name":"web","url":"https://x","headers":[]})"},
      {R"({"type":"http","name":"web","url":"https://x","headers":[{"name":"A","value":"b"}]})",
       {ACPMCPServer::Http{"web", "https://x", {{"A", "b"}}}},
       R"({"type":"http","name":"web","url":"https://x","headers":[{"name":"A","value":"b"}]})"},
  };
  for (const auto& c : cases) {
    const auto server = decode<ACPMCPServer>(c.text);
    EXPECT_EQ(server, c.expected) << c.text;
    EXPECT_EQ(encode(server), json(c.written)) << c.text;
  }
  EXPECT_EQ(decode<ACPMCPServer>(R"({"type":"sse","name":"web","url":"u"})").name(), "web");
}

TEST(MCPServerTest, Failures) {
  const char* cases[] = {
      R"({"type":"http","name":"a"})",
      R"({"type":"websocket","name":"a","url":"u"})",
      R"({"type":1,"name":"a","command":"c"})",
      R"({"command":"c"})",
      R"({"name":"a","command":"c","env":[{"name":"K"}]})",
      R"({"name":"a","command":"c","args":[1]})",
  };
  for (const char* text : cases) EXPECT_NE(decodeFailure<ACPMCPServer>(text), "") << text;
  // One bad server fails the whole params.
  EXPECT_NE(decodeFailure<ACPSessionNewParams>(R"({"cwd":"/w","mcpServers":[{"name":"a","command":"c","env":[{}]}]})"),
            "");
}

TEST(SessionRecordTest, OptionalListsKeepTheirState) {
  const struct {
    const char* text;
    std::optional<std::vector<ACPMCPServer>> servers;
    const char* written;
  } cases[] = {
      {R"({"cwd":"/w"})", std::nullopt, R"({"cwd":"/w"})"},
      {R"({"cwd":"/w","mcpServers":null})", std::nullopt, R"({"cwd":"/w"})"},
      {R"({"cwd":"/w","mcpServers":[]})", std::vector<ACPMCPServer>{}, R"({"cwd":"/w","mcpServers":[]})"},
  };
  for (const auto& c : cases) {
    const auto params = decode<ACPSessionNewParams>(c.text);
    EXPECT_EQ(params.mcpServers, c.servers) << c.text;
    EXPECT_EQ(encode(params), json(c.written)) << c.text;
  }
  EXPECT_NE(decodeFailure<ACPSessionNewParams>(R"({"mcpServers":[]})"), "");
  EXPECT_NE(decodeFailure<ACPSessionNewParams>(R"({"cwd":null})"), "");
}

TEST(SessionRecordTest, ResultsAndModes) {
  EXPECT_EQ(encode(ACPSessionNewResult{ACPSessionId("sess_1")}), json(R"({"sessionId":"sess_1"})"));
  EXPECT_EQ(encode(ACPPromptResult{StopReason::maxTokens}), json(R"({"stopReason":"max_tokens"})"));

  const auto mode = decode<ACPSessionMode>(R"({"id":"ask","name":"Ask"})");
  EXPECT_EQ(mode, (ACPSessionMode{"ask", "Ask"}));
  EXPECT_EQ(encode(mode), json(R"({"id":"ask","name":"Ask"})"));
  EXPECT_NE(decodeFailure<ACPSessionModeState>(R"({"currentModeId":"ask"})"), "");
  test::expectRoundTrip(ACPSessionNewResult{ACPSessionId("s"), ACPSessionModeState{"ask", {mode}}});
}

TEST(SessionRecordTest, PromptAndCancelParams) {
  EXPECT_EQ(decode<ACPPromptParams>(R"({"sessionId":"s","prompt":[]})"), (ACPPromptParams{ACPSessionId("s"), {}}));
  const auto prompt = decode<ACPPromptParams>(R"({"sessionId":"","prompt":[{"type":"text","text":"hi"}],"x":1})");
  EXPECT_EQ(prompt.sessionId, ACPSessionId(""));
  EXPECT_EQ(prompt.prompt, std::vector{ContentBlock::text("hi")});

  EXPECT_NE(decodeFailure<ACPPromptParams>(R"({"sessionId":5,"prompt":[]})"), "");
  EXPECT_EQ(
      decodeFailure<ACPPromptParams>(R"({"sessionId":"s","prompt":[{"type":"text","text":"a"},{"type":"video"}]})"),
      "未知 ContentBlock type：video");
  EXPECT_NE(decodeFailure<ACPCancelParams>("{}"), "");
  EXPECT_EQ(decode<ACPCancelParams>(R"({"sessionId":"sess_x"})").sessionId, ACPSessionId("sess_x"));

  test::expectRoundTrip(ACPSessionLoadParams{ACPSessionId("s"), "/w", std::vector<ACPMCPServer>{}});
  test::expectRoundTrip(ACPSessionCloseParams{ACPSessionId("s")});
  test::expectRoundTrip(ACPSetModeParams{ACPSessionId("s"), "code"});
}

TEST(SessionRecordTest, SessionIdsKeyByTheirText) {
  std::unordered_set<ACPSessionId> ids{ACPSessionId("a"), ACPSessionId("a"), ACPSessionId("")};
  EXPECT_EQ(ids.size(), 2U);
  EXPECT_EQ(encode(ACPSessionId(" a ")), json(R"(" a ")"));
}

TEST(FileSystemRecordTest, ReadAndWriteRecords) {
  EXPECT_EQ(encode(ACPReadTextFileParams{ACPSessionId("s"), "/w/a.txt"}),
            json(R"({"sessionId":"s","path":"/w/a.txt"})"));
  EXPECT_EQ(encode(ACPReadTextFileParams{ACPSessionId("s"), "/a", 1, 10000}),
            json(R"({"sessionId":"s","path":"/a","line":1,"limit":10000})"));
  EXPECT_EQ(encode(ACPWriteTextFileParams{ACPSessionId("s"), "/a", "héllo"}),
            json(R"({"sessionId":"s","path":"/a","content":"héllo"})"));
  EXPECT_EQ(decode<ACPReadTextFileResult>(R"({"content":"x","other":1})").content, "x");
  EXPECT_NE(decodeFailure<ACPReadTextFileResult>("{}"), "");
  EXPECT_NE(decodeFailure<ACPReadTextFileResult>(R"({"content":3})"), "");
  EXPECT_NE(decodeFailure<ACPWriteTextFileParams>(R"({"sessionId":"s","path":"/a"})"), "");
  test::expectRoundTrip(ACPReadTextFileParams{ACPSessionId("s"), "/a", 5, std::nullopt});
}

}  // namespace
}  // namespace kivo::provider_acp
