// What a session leaves on disk: the real executable in a private home, a handshake, one session
// with a prompt, then the end of input. The conversation's row and the conversation manager's
// "state.json" are there afterwards, and standard output carried nothing but protocol lines.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ACPClientProcess.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The next line, which must be one JSON-RPC message.
Json next(kivo::test::ACPClientProcess& process) {
  const auto line = process.readLine();
  if (!line) throw std::runtime_error("the server wrote nothing more; standard error: " + process.standardError());
  Json message = Json::parse(*line);
  EXPECT_TRUE(message.is_object() && message["jsonrpc"] == "2.0") << *line;
  return message;
}

}  // namespace

TEST(ConversationPersistenceEndToEnd, APromptedSessionLeavesItsConversationAndTheStateFile) {
  const fs::path root = kivo::test::makeTempDirectory("acp-conversations");
  const fs::path work = root / "work";
  fs::create_directories(work);
  kivo::test::ACPClientProcess process(kivo::test::serverHomeEnvironment(root));

  process.send(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{}}})");
  EXPECT_EQ(next(process)["id"], 1);
  process.send(
      Json({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "session/new"}, {"params", {{"cwd", work.string()}}}}).dump());
  const std::string session = next(process)["result"]["sessionId"].get<std::string>();
  process.send(
      Json({{"jsonrpc", "2.0"},
            {"id", 3},
            {"method", "session/prompt"},
            {"params", {{"sessionId", session}, {"prompt", Json::array({{{"type", "text"}, {"text", "hi"}}})}}}})
          .dump());
  for (;;) {
    const Json message = next(process);
    if (!message.contains("method") && message["id"] == 3) break;
  }
  EXPECT_EQ(process.closeInputAndWait(), 0);
  EXPECT_EQ(process.remainingOutput(), "");

  const fs::path directory = kivo::test::conversationStoreDirectory(root / "data");
  ASSERT_FALSE(directory.empty());
  std::ifstream stateFile(directory / "state.json");
  ASSERT_TRUE(stateFile.good());
  const Json state = Json::parse(stateFile);
  EXPECT_EQ(state["hasGlobalReasoningEffort"], true);
  ASSERT_TRUE(state.contains("selectedConversationID"));

  auto store = kivo::plugin_conversation_manager::ConversationStore::open(directory);
  std::vector<kivo::provider_conversation::ConversationSummary> rows;
  store->executor()->dispatchSync([&] { rows = store->fetchPage(10, std::nullopt, std::nullopt, true); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id.uuidString(), state["selectedConversationID"].get<std::string>());
  EXPECT_EQ(rows[0].projectPath, work.string());
}
