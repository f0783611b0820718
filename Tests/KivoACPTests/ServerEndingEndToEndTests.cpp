// How the real executable ends, and what it leaves on disk: a session the client was told of is
// stored even when the process is killed right after the answer; the end of input and the
// termination signals let a write that is still waiting finish, answer it and exit with 0; a
// second signal ends the process at once; the selection of the last session reaches "state.json"
// whichever way the server ends; two servers on one home keep all their conversations;
// the client's channel is kept from child processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "ACPClientProcess.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Persistence/Connection.hpp"
#include "PluginConversationManager/ConversationStore.hpp"
#include "Support/TestEnvironment.hpp"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using kivo::plugin_conversation_manager::ConversationStore;
using kivo::test::ACPClientProcess;

std::string sessionNew(int id, const std::string& cwd) {
  return Json({{"jsonrpc", "2.0"}, {"id", id}, {"method", "session/new"}, {"params", {{"cwd", cwd}}}}).dump();
}

std::string initialize(int id) {
  return Json({{"jsonrpc", "2.0"},
               {"id", id},
               {"method", "initialize"},
               {"params", {{"protocolVersion", 1}, {"clientCapabilities", Json::object()}}}})
      .dump();
}

// The next message the server wrote with that id; none when its output ended first.
std::optional<Json> answerTo(ACPClientProcess& process, int id) {
  while (const auto line = process.readLine()) {
    const Json message = Json::parse(*line);
    if (message.value("id", Json()) == id) return message;
  }
  return std::nullopt;
}

bool answeredWithSession(const std::optional<Json>& answer) {
  return answer && answer->contains("result") && answer->at("result").contains("sessionId");
}

std::multiset<std::string> storedProjectPaths(const fs::path& root) {
  const fs::path directory = kivo::test::conversationStoreDirectory(root / "data");
  if (directory.empty()) return {};
  auto store = ConversationStore::open(directory);
  std::multiset<std::string> paths;
  store->executor()->dispatchSync([&] {
    for (const auto& summary : store->fetchPage(100000, std::nullopt, std::nullopt, true)) {
      paths.insert(summary.projectPath.value_or(""));
    }
  });
  return paths;
}

std::int64_t ledgerCountToday(const fs::path& root) {
  auto store = ConversationStore::open(kivo::test::conversationStoreDirectory(root / "data"));
  std::int64_t count = 0;
  store->executor()->dispatchSync([&] {
    count = store->dailyCountSeries(1, std::nullopt, false, kivo::platform::foundation::Date::now()).peakCount();
  });
  return count;
}

// Holds the write lock of the server's conversation store while it lives, so that the server's
// next write waits for it (up to the store's busy timeout of 5 s).
class StoreWriteLock {
 public:
  explicit StoreWriteLock(const fs::path& root)
      : connection_(kivo::platform::persistence::Connection::open(
            kivo::test::conversationStoreDirectory(root / "data") / "conversations.sqlite",
            {kivo::platform::persistence::OpenMode::readWrite})) {
    connection_.beginImmediate();
  }
  ~StoreWriteLock() { connection_.rollback(); }

 private:
  kivo::platform::persistence::Connection connection_;
};

}  // namespace

TEST(ServerEnding, EverySessionAnsweredBeforeAKillIsStored) {
  const fs::path root = kivo::test::makeTempDirectory("acp-kill");
  const auto environment = kivo::test::serverHomeEnvironment(root);
  std::multiset<std::string> answered;
  for (int trial = 0; trial < 20; ++trial) {
    ACPClientProcess process(environment);
    const std::string cwd = "/work/trial-" + std::to_string(trial);
    process.send(sessionNew(1, cwd));
    ASSERT_TRUE(answeredWithSession(answerTo(process, 1))) << process.standardError();
    process.sendSignal(SIGKILL);
    EXPECT_EQ(process.wait(), 128 + SIGKILL);
    answered.insert(cwd);
  }
  ACPClientProcess restarted(environment);  // opens what the killed processes left
  EXPECT_EQ(restarted.closeInputAndWait(), 0) << restarted.standardError();
  EXPECT_EQ(storedProjectPaths(root), answered);
  EXPECT_EQ(ledgerCountToday(root), 20);
}

TEST(ServerEnding, AWriteStillWaitingWhenTheServerIsToldToEndIsStoredAndAnswered) {
  struct Ending {
    std::string reason;
    int signalNumber;  // 0: the client closes the input
  };
  for (const Ending& ending :
       {Ending{"end of input", 0}, Ending{"SIGTERM", SIGTERM}, Ending{"SIGINT", SIGINT}, Ending{"SIGHUP", SIGHUP}}) {
    const fs::path root = kivo::test::makeTempDirectory("acp-ending");
    auto environment = kivo::test::serverHomeEnvironment(root);
    environment["KIVO_LOG_LEVEL"] = "info";
    ACPClientProcess process(environment);
    process.send(sessionNew(1, "/work/first"));
    ASSERT_TRUE(answeredWithSession(answerTo(process, 1))) << ending.reason;
    {
      StoreWriteLock lock(root);
      process.send(sessionNew(2, "/work/waiting"));
      process.send(initialize(3));
      ASSERT_TRUE(answerTo(process, 3)) << ending.reason;  // the session's request has been taken in
      if (ending.signalNumber) {
        process.sendSignal(ending.signalNumber);
      } else {
        process.closeInput();
      }
      ASSERT_TRUE(process.waitForStandardError("Ending the server (" + ending.reason + ")"))
          << ending.reason << ": " << process.standardError();
    }
    EXPECT_TRUE(answeredWithSession(answerTo(process, 2))) << ending.reason;
    EXPECT_EQ(process.wait(), 0) << ending.reason << ": " << process.standardError();
    EXPECT_EQ(storedProjectPaths(root), (std::multiset<std::string>{"/work/first", "/work/waiting"})) << ending.reason;
  }
}

TEST(ServerEnding, TheSelectionOfASessionOpenedRightBeforeTheEndIsInTheStateFile) {
  for (const int signalNumber : {0, SIGTERM, SIGINT, SIGHUP}) {
    const fs::path root = kivo::test::makeTempDirectory("acp-state-ending");
    ACPClientProcess process(kivo::test::serverHomeEnvironment(root));
    process.send(sessionNew(1, "/work/first"));
    ASSERT_TRUE(answeredWithSession(answerTo(process, 1))) << signalNumber;
    if (signalNumber) {
      process.sendSignal(signalNumber);
    } else {
      process.closeInput();
    }
    EXPECT_EQ(process.wait(), 0) << signalNumber << ": " << process.standardError();
    const fs::path directory = kivo::test::conversationStoreDirectory(root / "data");
    auto store = ConversationStore::open(directory);
    std::string stored;
    store->executor()->dispatchSync(
        [&] { stored = store->fetchPage(1, std::nullopt, std::nullopt, true).at(0).id.uuidString(); });
    std::ifstream stateFile(directory / "state.json");
    EXPECT_EQ(Json::parse(stateFile).value("selectedConversationID", ""), stored) << signalNumber;
  }
}

TEST(ServerEnding, ASecondSignalDuringTheEndEndsTheProcessAtOnce) {
  const fs::path root = kivo::test::makeTempDirectory("acp-second-signal");
  auto environment = kivo::test::serverHomeEnvironment(root);
  environment["KIVO_LOG_LEVEL"] = "info";
  ACPClientProcess process(environment);
  process.send(sessionNew(1, "/work/first"));
  ASSERT_TRUE(answeredWithSession(answerTo(process, 1)));
  StoreWriteLock lock(root);  // the end waits for the next write until the second signal
  process.send(sessionNew(2, "/work/waiting"));
  process.send(initialize(3));
  ASSERT_TRUE(answerTo(process, 3));
  process.sendSignal(SIGTERM);
  ASSERT_TRUE(process.waitForStandardError("Ending the server (SIGTERM)")) << process.standardError();
  process.sendSignal(SIGTERM);
  EXPECT_EQ(process.wait(), 128 + SIGTERM);
}

TEST(ServerEnding, TwoServersOnOneHomeKeepAllTheirConversations) {
  const fs::path root = kivo::test::makeTempDirectory("acp-two-servers");
  const auto environment = kivo::test::serverHomeEnvironment(root);
  ACPClientProcess first(environment);
  first.send(initialize(0));
  ASSERT_TRUE(answerTo(first, 0));  // the store exists before the second server opens it
  ACPClientProcess second(environment);
  for (int n = 1; n <= 300; ++n) {
    first.send(sessionNew(n, "/work/first"));
    second.send(sessionNew(n, "/work/second"));
  }
  EXPECT_EQ(first.closeInputAndWait(), 0) << first.standardError();
  EXPECT_EQ(second.closeInputAndWait(), 0) << second.standardError();
  for (const ACPClientProcess* process : {&first, &second}) {
    const std::string& output = process->remainingOutput();
    std::size_t sessions = 0;
    for (std::size_t at = output.find("sessionId"); at != std::string::npos; at = output.find("sessionId", at + 1)) {
      ++sessions;
    }
    EXPECT_EQ(sessions, 300u);
  }
  const auto paths = storedProjectPaths(root);
  EXPECT_EQ(paths.count("/work/first"), 300u);
  EXPECT_EQ(paths.count("/work/second"), 300u);
  EXPECT_EQ(ledgerCountToday(root), 600);
}

TEST(ServerEnding, TheClientsChannelIsOnlyOnDescriptorsClosedInChildProcesses) {
  const fs::path root = kivo::test::makeTempDirectory("acp-channel");
  ACPClientProcess process(kivo::test::serverHomeEnvironment(root));
  process.send(initialize(1));
  ASSERT_TRUE(answerTo(process, 1));
  const auto channel = process.channelNames();
  const fs::path descriptors = "/proc/" + std::to_string(process.pid()) + "/fd";
  int channelDescriptors = 0;
  for (const auto& entry : fs::directory_iterator(descriptors)) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (std::find(channel.begin(), channel.end(), target) == channel.end()) continue;
    ++channelDescriptors;
    const std::string fd = entry.path().filename().string();
    EXPECT_GT(std::stoi(fd), 2) << target;
    std::ifstream info("/proc/" + std::to_string(process.pid()) + "/fdinfo/" + fd);
    std::string key, flags;
    while (info >> key >> flags && key != "flags:") {
    }
    EXPECT_NE(std::stoul(flags, nullptr, 8) & 02000000, 0u)
        << "descriptor " << fd << " (" << target << ") is inherited by child processes";
  }
  EXPECT_EQ(channelDescriptors, 2);
  EXPECT_EQ(fs::read_symlink(descriptors / "0"), "/dev/null");
  EXPECT_EQ(process.closeInputAndWait(), 0);
}
