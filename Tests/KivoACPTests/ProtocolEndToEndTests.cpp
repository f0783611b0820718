// The real executable as an editor meets it: the handshake, sessions, a prompt without any model
// configured, cancellation, bad lines, and the end of input. Standard output must carry nothing
// but protocol lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ACPClientProcess.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using Json = nlohmann::json;
using kivo::test::ACPClientProcess;

struct Server {
  explicit Server(std::map<std::string, std::string> extra = {})
      : process([&] {
          auto environment = kivo::test::serverHomeEnvironment(kivo::test::makeTempDirectory("acp-e2e"));
          for (auto& [key, value] : extra) environment[key] = value;
          return environment;
        }()) {}

  void send(const Json& message) { process.send(message.dump()); }
  // The next line, which must be one JSON-RPC message.
  Json next() {
    const auto line = process.readLine();
    if (!line) throw std::runtime_error("the server wrote nothing more; standard error: " + process.standardError());
    Json message = Json::parse(*line);
    EXPECT_EQ(message["jsonrpc"], "2.0") << *line;
    return message;
  }
  // Lines up to and including the answer with `id`.
  std::vector<Json> until(std::int64_t id) {
    std::vector<Json> lines;
    for (;;) {
      lines.push_back(next());
      if (!lines.back().contains("method") && lines.back()["id"] == id) return lines;
    }
  }
  std::string newSession() {
    send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "session/new"}, {"params", {{"cwd", "/tmp"}}}});
    return next()["result"]["sessionId"].get<std::string>();
  }

  ACPClientProcess process;
};

TEST(ACPEndToEnd, HandshakeSessionAndAPromptWithoutAModel) {
  Server server(std::map<std::string, std::string>{{"KIVO_ACP_TURN_TIMEOUT", "30"}});
  server.send({{"jsonrpc", "2.0"},
               {"id", 1},
               {"method", "initialize"},
               {"params", {{"protocolVersion", 1}, {"clientCapabilities", {{"fs", {{"readTextFile", true}}}}}}}});
  EXPECT_EQ(server.next(), Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1,
      "agentCapabilities":{"loadSession":false,"promptCapabilities":{"image":false,"audio":false,"embeddedContext":false}},
      "agentInfo":{"name":"kivo-acp","title":"Kivo ACP","version":"0.1.0"},"authMethods":[]}})"));

  const std::string session = server.newSession();
  EXPECT_THAT(session, ::testing::MatchesRegex("sess_[0-9a-f]{32}"));

  server.send({{"jsonrpc", "2.0"},
               {"id", 3},
               {"method", "session/prompt"},
               {"params", {{"sessionId", session}, {"prompt", Json::array({{{"type", "text"}, {"text", "hello"}}})}}}});
  const auto lines = server.until(3);
  // Without a model the turn fails: its reason as reply text, then the stop reason "refusal".
  ASSERT_GE(lines.size(), 2u);
  const Json& reason = lines[lines.size() - 2];
  EXPECT_EQ(reason["method"], "session/update");
  EXPECT_EQ(reason["params"]["sessionId"], session);
  EXPECT_EQ(reason["params"]["update"]["sessionUpdate"], "agent_message_chunk");
  EXPECT_FALSE(reason["params"]["update"]["content"]["text"].get<std::string>().empty());
  EXPECT_EQ(lines.back(), Json::parse(R"({"jsonrpc":"2.0","id":3,"result":{"stopReason":"refusal"}})"));

  EXPECT_EQ(server.process.closeInputAndWait(), 0);
  EXPECT_EQ(server.process.remainingOutput(), "");
}

TEST(ACPEndToEnd, BadLinesAndUnservedMethodsAreAnsweredAndServingGoesOn) {
  Server server;
  server.process.send("hello");
  EXPECT_EQ(server.next(),
            Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
  server.process.send(R"([{"jsonrpc":"2.0","id":1,"method":"initialize"}])");
  EXPECT_EQ(server.next(),
            Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"));
  server.process.send("");
  server.process.send(R"({"jsonrpc":"2.0","method":"anything"})");
  server.process.send(R"({"jsonrpc":"2.0","id":5,"method":"nope"})");
  EXPECT_EQ(server.next(),
            Json::parse(R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found"}})"));
  server.process.send(R"({"jsonrpc":"2.0","id":6,"method":"session/new","params":{"cwd":"relative"}})");
  EXPECT_EQ(server.next()["error"]["message"], "cwd must be an absolute path: relative");
  EXPECT_EQ(server.process.closeInputAndWait(), 0);
  EXPECT_EQ(server.process.remainingOutput(), "");
}

TEST(ACPEndToEnd, LinesAsEditorsWriteThem) {
  Server server;
  // Capabilities left out: the client offers none of them.
  server.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", 1}}}});
  EXPECT_EQ(server.next()["result"]["protocolVersion"], 1);
  // Blank lines are skipped; ids of the whole 64-bit range come back as they were sent.
  server.process.write(" \t\n\t\r\n");
  server.process.send(R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"nope"})");
  EXPECT_EQ(server.process.readLine().value_or("(the server wrote nothing more)"),
            R"({"jsonrpc":"2.0","id":18446744073709551615,"error":{"code":-32601,"message":"Method not found"}})");
  // A line longer than the server takes is refused once; the next line is served.
  server.process.write(std::string(65 * 1024 * 1024, ' '));
  server.process.send("x");
  EXPECT_EQ(server.next(),
            Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"));
  server.send({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "nope"}});
  EXPECT_EQ(server.next()["id"], 2);
  // The last line needs no line feed.
  server.process.write(R"({"jsonrpc":"2.0","id":3,"method":"nope"})");
  EXPECT_EQ(server.process.closeInputAndWait(), 0);
  EXPECT_EQ(server.process.remainingOutput(),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found"}})"
            "\n");
}

TEST(ACPEndToEnd, PromptsBeforeTheEndOfInputAreStillAnswered) {
  Server server;
  const std::string session = server.newSession();
  for (int id = 10; id < 13; ++id) {
    server.send({{"jsonrpc", "2.0"},
                 {"id", id},
                 {"method", "session/prompt"},
                 {"params", {{"sessionId", session}, {"prompt", Json::array({{{"type", "text"}, {"text", "x"}}})}}}});
  }
  EXPECT_EQ(server.process.closeInputAndWait(), 0);
  // Whatever was written is whole protocol lines; the first prompt got its answer.
  std::string rest = server.process.remainingOutput();
  int answers = 0;
  for (std::size_t start = 0; start < rest.size();) {
    const auto end = rest.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "a partial line: " << rest.substr(start);
    const Json message = Json::parse(rest.substr(start, end - start));
    if (!message.contains("method") && message["id"] == 10) ++answers;
    start = end + 1;
  }
  EXPECT_EQ(answers, 1);
}

}  // namespace
