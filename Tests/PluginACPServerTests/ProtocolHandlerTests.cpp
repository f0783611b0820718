// The client's requests as the server answers them: initialize, session/new, the refusals of
// session/prompt, unserved methods and notifications.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "PluginACP/ACPProtocolHandler.hpp"
#include "PluginACP/ACPSessionManager.hpp"
#include "ServerHarness.hpp"
#include "Support/AwaitTask.hpp"

namespace kivo::plugin_acp::testing {
namespace {

// The client asks for version 2 and still gets 1, so the result doesn't echo the request. The test
// then follows the stored file flags through three initialize requests: one that sets them, one
// that clears them and one that is refused and must leave them alone.
TEST(ProtocolHandler, InitializeGivesTheFixedResultAndStoresTheClientsFileFlags) {
  ServerHarness server;
  // The cast is unchecked: it relies on the plugin's server having been built with an
  // ACPProtocolHandler.
  const auto handler = std::static_pointer_cast<ACPProtocolHandler>(server.plugin->server()->handler());
  int callbacks = 0;
  // The callback already installed is kept and called from the counting one, so whatever the
  // plugin hooked up still runs during the test.
  auto previous = handler->onClientCapabilitiesUpdated;
  handler->onClientCapabilitiesUpdated = [&] {
    ++callbacks;
    previous();
  };

  server.request(
      1, "initialize",
      {{"protocolVersion", 2}, {"clientCapabilities", {{"fs", {{"readTextFile", true}, {"writeTextFile", true}}}}}});
  const auto reply = server.take().at(0);
  EXPECT_EQ(reply, Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":1,
      "agentCapabilities":{"loadSession":false,"promptCapabilities":{"image":false,"audio":false,"embeddedContext":false}},
      "agentInfo":{"name":"kivo-acp","title":"Kivo ACP","version":"0.1.0"},"authMethods":[]}})"));
  EXPECT_TRUE(handler->clientCapabilities()->supportsFileSystem());
  EXPECT_EQ(callbacks, 1);

  // A later initialize replaces the flags; one without params changes nothing.
  server.request(2, "initialize", {{"protocolVersion", 1}, {"clientCapabilities", Json::object()}});
  // An empty clientCapabilities object counts as "no file access": the true stored by request 1
  // falls back to false instead of surviving.
  EXPECT_FALSE(handler->clientCapabilities()->readTextFile);
  // Set by hand because request 2 left it false. Only a true value can show that the refused
  // request 3 did not reset the store.
  handler->clientCapabilities()->readTextFile = true;
  server.sendLine(R"({"jsonrpc":"2.0","id":3,"method":"initialize"})");
  // The reply to request 2 was not taken, so it is still queued ahead of this one; back() picks
  // the answer to request 3.
  EXPECT_EQ(server.take().back(),
            Json::parse(
                R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: params are required"}})"));
  EXPECT_TRUE(handler->clientCapabilities()->readTextFile);
  // One call each for requests 1 and 2. The refused request 3 must not announce an update.
  EXPECT_EQ(callbacks, 2);
}

// Both sessions use the same folder, so neither the ids nor the conversations can be told apart by
// path.
TEST(ProtocolHandler, NewSessionsAreDistinctAndBoundToTheirOwnConversations) {
  ServerHarness server;
  const std::string first = server.newSession("/work/proj");
  const std::string second = server.newSession("/work/proj");
  EXPECT_THAT(first, ::testing::MatchesRegex("sess_[0-9a-f]{32}"));
  EXPECT_THAT(second, ::testing::MatchesRegex("sess_[0-9a-f]{32}"));
  EXPECT_NE(first, second);
  EXPECT_NE(server.conversationFor(first), server.conversationFor(second));
  const auto summary = server.conversations->conversations();
  // Must be an ASSERT, since the next line indexes the list.
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0].projectPath, "/work/proj");
}

// Creates conversations that the test stores (or fails to store) when it chooses.
class StoringConversations final : public ACPSessionCreating {
 public:
  // The coroutine suspends until the test resumes its continuation. Resuming with true yields a
  // fresh id; false throws, and the exception's text ends up in the error the client receives.
  platform::async::Task<UUID> createConversation(std::optional<std::string>, std::optional<std::string>) override {
    // The lambda captures this, so the object has to outlive the suspended call; the test holds a
    // shared pointer to it throughout.
    const bool stored = co_await platform::async::withContinuation<bool>(
        [this](platform::async::Continuation<bool> continuation) { pending.push_back(std::move(continuation)); });
    if (!stored) throw std::runtime_error("disk full");
    co_return UUID::random();
  }
  // In order of the calls: entry 0 belongs to the first session/new that got this far, entry 1 to
  // the second.
  std::vector<platform::async::Continuation<bool>> pending;
};

// Drives a handler without the harness to tell two ways of answering apart: a reply returned by
// handle() is immediate, while one passed to onSend comes later, after the suspended creation
// finishes.
TEST(ProtocolHandler, ANewSessionIsAnsweredOnlyOnceItsConversationIsStored) {
  platform::async::ScopedMainActor main;
  const auto conversations = std::make_shared<StoringConversations>();
  const auto sessions = std::make_shared<ACPSessionManager>(conversations);
  ACPProtocolHandler handler(ACPConfig::defaultConfig(), sessions, nullptr,
                             std::make_shared<ACPClientCapabilitiesStore>());
  std::vector<Json> sent;
  // Collects only the late replies. Those that handle() returns never pass through here, which is
  // why the list is still empty after initialize has been answered.
  handler.onSend = [&](const provider_acp::ACPMessage& message) { sent.push_back(Json::parse(message.encoded())); };
  const auto request = [&](int id, const std::string& method, const std::string& params) {
    const auto reply =
        handler.handle(provider_acp::ACPMessage::decoded(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                                         R"(,"method":")" + method + R"(","params":)" + params + "}"));
    // Runs the started work up to its suspension point. Without this the continuations might not
    // be in pending when the test looks for them.
    main.runUntilIdle();
    return reply;
  };

  EXPECT_FALSE(request(2, "session/new", R"({"cwd":"/w"})"));
  EXPECT_FALSE(request(3, "session/new", R"({"cwd":"/w"})"));
  EXPECT_TRUE(request(4, "initialize", R"({"protocolVersion":1,"clientCapabilities":{}})"));  // not held up
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(conversations->pending.size(), 2u);

  // The later request is finished first, and with a failure. Its error must carry id 3 while
  // request 2 goes on waiting, so answers follow completion and not arrival.
  conversations->pending[1].resume(false);
  main.runUntilIdle();
  EXPECT_EQ(
      sent,
      std::vector<Json>{Json::parse(
          R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"Failed to create session: disk full"}})")});
  // A failed creation leaves no session behind, and the one still waiting is not counted yet.
  EXPECT_EQ(sessions->sessionCount(), 0u);
  conversations->pending[0].resume(true);
  main.runUntilIdle();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["id"], 2);
  // The session can already be looked up under the id in the reply, so the client may use it
  // straight away.
  EXPECT_TRUE(sessions->record(provider_acp::ACPSessionId(sent[1]["result"]["sessionId"].get<std::string>())));
}

// Hands out the conversations it was given, in order.
class GivenConversations final : public ACPSessionCreating {
 public:
  explicit GivenConversations(std::vector<UUID> ids) : ids_(std::move(ids)) {}
  platform::async::Task<UUID> createConversation(std::optional<std::string>, std::optional<std::string>) override {
    // at() throws once the ids run out, so a test that creates more sessions than it supplied ids
    // for fails visibly.
    co_return ids_.at(next_++);
  }

 private:
  std::vector<UUID> ids_;
  std::size_t next_ = 0;
};

TEST(ProtocolHandler, ASessionIsFoundByItsOwnIdAloneWithItsOwnFolder) {
  platform::async::ScopedMainActor main;
  const std::vector<UUID> conversations{UUID::random(), UUID::random(), UUID::random()};
  const auto sessions = std::make_shared<ACPSessionManager>(std::make_shared<GivenConversations>(conversations));
  // The first two folders are equal, so a lookup by folder would mix them up. The blanks and
  // trailing slash in the third show that the path is kept exactly as given.
  const std::vector<std::string> folders{"/w", "/w", " /other/ "};
  std::vector<provider_acp::ACPSessionId> ids;
  // Each creation is awaited before the next begins, which keeps ids[i] paired with
  // conversations[i] in the checks below.
  for (const auto& folder : folders) ids.push_back(kivo::test::await(main, sessions->createSession(folder, std::nullopt)));

  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(sessions->record(ids[i]), (ACPSessionManager::SessionRecord{conversations[i], folders[i]})) << i;
    EXPECT_EQ(sessions->conversationID(ids[i]), conversations[i]) << i;
    EXPECT_EQ(sessions->sessionID(conversations[i]), ids[i]) << i;
    // The id is made of the conversation's, so one entry finds a session both ways.
    EXPECT_EQ(ids[i].rawValue, "sess_" + conversations[i].lowercaseHex()) << i;
  }
  // Strings near an id the manager made name no session.
  std::string upper = ids[0].rawValue;
  // Skips the five characters of "sess_" so that only the hex digits change case. The unsigned
  // char parameter keeps the argument within the range toupper accepts.
  std::transform(upper.begin() + 5, upper.end(), upper.begin() + 5, [](unsigned char c) { return std::toupper(c); });
  const std::string hex = ids[0].rawValue.substr(5);
  // The variants cover wrong case, a missing or altered prefix, one digit too many, one too few,
  // no digits, an empty string, and the right length with a final "g" that is not hex.
  for (const std::string& near : {upper, hex, "ses_" + hex, "SESS_" + hex, ids[0].rawValue + "0",
                                  ids[0].rawValue.substr(0, ids[0].rawValue.size() - 1), std::string("sess_"),
                                  std::string(), "sess_" + hex.substr(0, 31) + "g"}) {
    if (near == ids[0].rawValue) continue;  // an id of digits alone is its own upper case
    EXPECT_FALSE(sessions->record(provider_acp::ACPSessionId(near))) << near;
    EXPECT_FALSE(sessions->conversationID(provider_acp::ACPSessionId(near))) << near;
  }

  // Removing the middle session must clear both directions of the lookup and leave its neighbours
  // intact, including the one with the same folder.
  sessions->removeSession(ids[1]);
  EXPECT_FALSE(sessions->record(ids[1]));
  EXPECT_FALSE(sessions->sessionID(conversations[1]));
  EXPECT_EQ(sessions->record(ids[0]), (ACPSessionManager::SessionRecord{conversations[0], "/w"}));
  EXPECT_EQ(sessions->record(ids[2]), (ACPSessionManager::SessionRecord{conversations[2], " /other/ "}));
  EXPECT_EQ(sessions->sessionCount(), 2u);
}

TEST(ProtocolHandler, RefusesBadSessionParams) {
  ServerHarness server;
  struct Case {
    Json params;
    std::string message;
  };
  // The limit is on total bytes: "/" plus 4095 letters makes 4096 and is refused. The 5000-letter
  // path is also relative yet gets the length message, so length is checked before the leading
  // slash. MCP entries are checked too, and a missing field is reported by its dotted path.
  const std::vector<Case> cases{
      {{{"cwd", "relative/dir"}}, "cwd must be an absolute path: relative/dir"},
      {{{"cwd", ""}}, "cwd must not be empty"},
      {{{"cwd", "/" + std::string(4095, 'd')}}, "cwd must be shorter than PATH_MAX (4096 bytes)"},
      {{{"cwd", std::string(5000, 'd')}}, "cwd must be shorter than PATH_MAX (4096 bytes)"},
      {{{"mcpServers", Json::array()}}, R"(Invalid params: key "cwd": required key is missing)"},
      {{{"cwd", 7}}, R"(Invalid params: key "cwd": type must be string, but is number)"},
      {{{"cwd", "/w"}, {"mcpServers", Json::array({{{"name", "x"}}})}},
       R"(Invalid params: key "mcpServers.command": required key is missing)"},
  };
  for (const auto& c : cases) {
    server.request(7, "session/new", c.params);
    const auto reply = server.take().at(0);
    EXPECT_EQ(reply["error"]["code"], -32602) << c.params;
    EXPECT_EQ(reply["error"]["message"], c.message) << c.params;
    EXPECT_FALSE(reply["error"].contains("data"));
  }
  // None of the refused requests may leave a conversation behind.
  EXPECT_TRUE(server.conversations->conversations().empty());
  // 1 + 4094 = 4095 bytes, the longest path accepted, one below the refused case above.
  const std::string longest = "/" + std::string(4094, 'd');
  server.request(8, "session/new", {{"cwd", longest}});
  EXPECT_TRUE(server.take().at(0)["result"].contains("sessionId"));
  EXPECT_EQ(server.conversations->conversations().at(0).projectPath, longest);
}

TEST(ProtocolHandler, EndingTheServerCancelsEveryRunningPromptOnce) {
  ServerHarness server;
  const std::string a = server.newSession("/a");
  const std::string b = server.newSession("/b");
  // Has no prompt running, so it must not appear among the cancelled conversations.
  const std::string idle = server.newSession("/idle");
  server.prompt(1, a, "one");
  server.prompt(2, b, "two");
  // Discards the output so far, leaving only what follows the cancellation for the checks.
  server.take();
  const auto handler = std::static_pointer_cast<ACPProtocolHandler>(server.plugin->server()->handler());
  handler->cancelRunningPrompts();
  server.idle();
  // The second call finds nothing left to cancel. A repeated answer would show up as an extra
  // entry in answers.
  handler->cancelRunningPrompts();
  server.idle();
  const auto lines = server.take();
  std::vector<Json> answers;
  // Notifications carry a method and replies don't, so this keeps just the answers to the two
  // prompts.
  for (const auto& line : lines) {
    if (!line.contains("method")) answers.push_back(line);
  }
  // Sorted by id because the order in which the two prompts end is not part of what is tested.
  std::sort(answers.begin(), answers.end(), [](const Json& x, const Json& y) { return x["id"] < y["id"]; });
  EXPECT_EQ(answers,
            (std::vector<Json>{Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{"stopReason":"cancelled"}})"),
                               Json::parse(R"({"jsonrpc":"2.0","id":2,"result":{"stopReason":"cancelled"}})")}));
  EXPECT_EQ(std::set<UUID>(server.loop->cancelled.begin(), server.loop->cancelled.end()),
            (std::set<UUID>{server.conversationFor(a), server.conversationFor(b)}));
  EXPECT_TRUE(server.plugin->coordinator()->activeTurns().empty());
  (void)idle;
}

TEST(ProtocolHandler, MCPServersOfANewSessionAreNamedOnStandardErrorAndIgnored) {
  ServerHarness server;
  ::testing::internal::CaptureStderr();
  // The first entry has no type and the second is "http"; both kinds are counted and named in the
  // message, and the session is created all the same.
  server.request(2, "session/new",
                 {{"cwd", "/w"},
                  {"mcpServers", Json::array({{{"name", "fs"}, {"command", "a"}},
                                              {{"type", "http"}, {"name", "web"}, {"url", "http://127.0.0.1"}}})}});
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(
      errors.find("ACP session/new: ignoring 2 MCP server(s) [fs, web]; MCP client support is not implemented yet\n"),
      std::string::npos)
      << errors;
  EXPECT_TRUE(server.take().at(0)["result"].contains("sessionId"));
}

TEST(ProtocolHandler, PromptRefusalsAnswerAtOnce) {
  ServerHarness server;
  const std::string session = server.newSession();
  struct Case {
    Json params;
    std::string message;
  };
  // An empty text block counts as no text, even beside an image. Block types are case-sensitive,
  // so "Text" is unknown. The last case lacks a sessionId and also has an empty prompt; the
  // missing key is what gets reported.
  const std::vector<Case> cases{
      {{{"sessionId", "sess_unknown"}, {"prompt", Json::array({{{"type", "text"}, {"text", "hi"}}})}},
       "Unknown session: sess_unknown"},
      {{{"sessionId", session},
        {"prompt", Json::array({{{"type", "image"}, {"mimeType", "image/png"}, {"data", "AA=="}}})}},
       "Prompt must contain text content"},
      {{{"sessionId", session},
        {"prompt",
         Json::array({{{"type", "text"}, {"text", ""}}, {{"type", "image"}, {"mimeType", "a"}, {"data", ""}}})}},
       "Prompt must contain text content"},
      {{{"sessionId", session}, {"prompt", Json::array({{{"type", "Text"}, {"text", "hi"}}})}},
       "Invalid params: key \"prompt\": 未知 ContentBlock type：Text"},
      {{{"prompt", Json::array()}}, R"(Invalid params: key "sessionId": required key is missing)"},
  };
  for (const auto& c : cases) {
    server.request(9, "session/prompt", c.params);
    const auto reply = server.take().at(0);
    EXPECT_EQ(reply["id"], 9);
    EXPECT_EQ(reply["error"]["code"], -32602);
    EXPECT_EQ(reply["error"]["message"], c.message) << c.params;
  }
  // A refused prompt neither starts a turn nor stores a message in the conversation.
  EXPECT_EQ(server.loop->runTurnCalls, 0);
  EXPECT_TRUE(server.messages->messages(server.conversationFor(session)).empty());
}

TEST(ProtocolHandler, PromptWithoutCoordinatorIsAnInternalErrorWhateverItsParams) {
  auto sessions = std::make_shared<ACPSessionManager>(nullptr);
  ACPProtocolHandler handler(ACPConfig::defaultConfig(), sessions, nullptr,
                             std::make_shared<ACPClientCapabilitiesStore>());
  // The params are the number 5, which would normally be invalid (-32602). The answer is -32603,
  // so the absent coordinator is noticed before the params are read. The string id "p" must come
  // back as a string.
  const auto reply = handler.handle(
      provider_acp::ACPMessage::decoded(R"({"jsonrpc":"2.0","id":"p","method":"session/prompt","params":5})"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(Json::parse(reply->encoded()),
            Json::parse(R"({"jsonrpc":"2.0","id":"p","error":{"code":-32603,"message":"Internal error"}})"));
}

TEST(ProtocolHandler, UnservedMethodsAreNotFoundAndNotificationsGetNoAnswer) {
  ServerHarness server;
  // "session/cancel" is in the list because it is served only as a notification; sent with an id,
  // it is an unknown method like the rest.
  for (const char* method : {"session/load", "session/resume", "session/close", "session/set_mode", "logout",
                             "session/cancel", "fs/read_text_file", "nope"}) {
    server.request(4, method, Json::object());
    EXPECT_EQ(server.take(), std::vector<Json>{Json::parse(
                                 R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Method not found"}})")})
        << method;
  }
  // Without an id there is nothing to answer, so an unknown method, a cancel with missing or empty
  // params and a cancel for an unknown session all pass silently. The single check at the end
  // covers every line sent here.
  server.sendLine(R"({"jsonrpc":"2.0","method":"anything"})");
  server.sendLine(R"({"jsonrpc":"2.0","method":"session/cancel"})");
  server.sendLine(R"({"jsonrpc":"2.0","method":"session/cancel","params":{}})");
  server.sendLine(R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"sess_x"}})");
  server.sendLine(R"({"jsonrpc":"2.0","id":1000,"result":{}})");  // no request of the agent is waiting
  EXPECT_TRUE(server.take().empty());
}

}  // namespace
}  // namespace kivo::plugin_acp::testing
