/*
 * Drives MCP sessions end to end against child processes, a scripted HTTP server on the loopback
 * interface and a reference server over both transports. The stdio tests run their tasks on a
 * manually pumped actor, while sessions over HTTP run on a serial executor whose end the test
 * thread polls for. Errors are mostly compared as the text that describe() gives. A session is
 * made, connected, used and then disconnected, and the tests check what the caller gets as well as
 * what reached the server, read from a log file or from the recorded requests.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "KitMCP/MCPServerSession.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Support/AwaitTask.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_mcp {
namespace {

namespace async = platform::async;
namespace fs = std::filesystem;
using nlohmann::json;

// The mode goes to the Node script as its argument and picks how that server behaves. Tests that
// need to see what reached the server pass MCP_FIXTURE_LOG in the environment and read that file
// back with fileText().
MCPServerConfig fixture(const std::string& mode, std::map<std::string, std::string> environment = {}) {
  return MCPServerConfig{.id = "s1",
                         .name = "Fixture",
                         .command = "node",
                         .arguments = {KIVO_MCP_FIXTURE_SERVER, mode},
                         .environment = std::move(environment),
                         .transport = MCPTransport::stdio,
                         .url = std::nullopt,
                         .autoStart = true,
                         .enabled = true};
}

// A file that does not exist yet gives an empty string, so a test can poll a log before the server
// has created it.
std::string fileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the task on the actor and returns the exception it ended with, or null when it succeeded.
// The task has to finish by the time the actor is idle.
template <class T>
std::exception_ptr failureOf(async::ScopedMainActor& actor, async::Task<T> task) {
  auto handle = async::spawn(std::move(task));
  actor.runUntilIdle();
  EXPECT_TRUE(handle.isFinished());
  try {
    handle.result();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The text for null lets a comparison fail with a readable difference when an expected error did
// not come.
std::string describe(const std::exception_ptr& error) { return error ? describeMCPError(error) : "(no error)"; }

class MCPServerSessionTests : public ::testing::Test {
 protected:
  // Real processes end on their own time: runs the actor until `done` holds, guarded by a limit.
  template <class Done>
  bool eventually(Done done) {
    // The sleeps alone add up to about 10 seconds (1000 times 10 ms) before this gives up. The
    // actor runs before each check, so `done` sees what finished coroutines have stored.
    for (int round = 0; round < 1000; ++round) {
      actor.runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // A test's local variables, its sessions among them, are destroyed before this member, so the
  // actor outlives them.
  async::ScopedMainActor actor;
  fs::path directory = test::makeTempDirectory("mcp");
};

TEST_F(MCPServerSessionTests, ListsEveryPageAndCallsTools) {
  auto session = MCPServerSession::make(fixture("serve"));
  test::await(actor, session->connect());
  EXPECT_TRUE(test::await(actor, session->isConnected()));
  test::await(actor, session->connect());  // already connected: nothing new

  const auto tools = test::await(actor, session->listTools());
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool.name());
  // Each name is expected once, although the server lists one of them again on a later page.
  EXPECT_EQ(names, (std::vector<std::string>{"echo", "fail", "slow", "exit"}));
  EXPECT_EQ(tools[0].description(), "Echoes");  // the first listing of a name wins
  EXPECT_EQ(tools[0].readOnlyHint(), true);

  std::map<std::string, MCPJSONValue> arguments = {{"text", MCPJSONValue::string("hi/there")},
                                                   {"n", MCPJSONValue::integer(2)}};
  const auto echoed = test::await(actor, session->callTool("echo", arguments));
  // The tool returns its arguments as JSON text. Comparing parsed values keeps key order, spacing
  // and escaping of the slash out of the test.
  EXPECT_EQ(json::parse(echoed.text), json::parse(R"({"n":2,"text":"hi/there"})"));
  EXPECT_FALSE(echoed.isError);
  EXPECT_EQ(test::await(actor, session->callTool("echo", {})).text, "null");  // no arguments sent

  // A tool that reports failure still gives a result: isError is set and the text says why, and
  // nothing is thrown.
  const auto failed = test::await(actor, session->callTool("fail", {}));
  EXPECT_TRUE(failed.isError);
  EXPECT_EQ(failed.text, "No workspace is open");

  test::await(actor, session->disconnect());
  EXPECT_FALSE(test::await(actor, session->isConnected()));
  // After a disconnect a request fails at once with the "not connected" error; it does not start
  // the server again.
  EXPECT_EQ(describe(failureOf(actor, session->listTools())), "服务器未连接");
}

TEST_F(MCPServerSessionTests, FollowsNewCursorsPageAfterPage) {
  auto session = MCPServerSession::make(fixture("pages"));
  test::await(actor, session->connect());
  const auto tools = test::await(actor, session->listTools());
  // The size must be asserted before index 2 is read. The name p3 in third place shows that the
  // pages are joined in the order they came.
  ASSERT_EQ(tools.size(), 3U);
  EXPECT_EQ(tools[2].name(), "p3");
  test::await(actor, session->disconnect());
}

TEST_F(MCPServerSessionTests, ConnectFailuresCarryTheServersStandardError) {
  auto crashed = MCPServerSession::make(fixture("crash"));
  const auto text = describe(failureOf(actor, crashed->connect()));
  // Start and end are checked apart, so the wording of the error between them may vary. What the
  // server wrote to standard error is appended after a blank line.
  EXPECT_TRUE(text.starts_with("传输错误：MCP error -32000: ")) << text;
  EXPECT_TRUE(text.ends_with("\n\nstderr:\nfixture: cannot start")) << text;
  // A server that dies during connect gives a connect error and leaves no termination status
  // behind.
  EXPECT_FALSE(crashed->lastTerminationStatus().has_value());

  // Only the handshake limit is shortened; the other limits keep their defaults. The null in the
  // second place of make() selects the usual launch.
  MCPClient::Limits quick;
  quick.initialize = std::chrono::milliseconds(300);
  auto hung = MCPServerSession::make(fixture("hang"), nullptr, quick);
  EXPECT_EQ(describe(failureOf(actor, hung->connect())), "传输错误：MCP error -32001: Request timed out: initialize");
  EXPECT_FALSE(test::await(actor, hung->isConnected()));

  // The command is started through /usr/bin/env, so a missing program shows up as env's message on
  // standard error and not as a failed spawn. Only parts of the text are compared, since env words
  // the rest.
  const auto missing = MCPServerConfig{.id = "m", .command = "no such command"};
  auto absent = MCPServerSession::make(missing);
  const auto absentText = describe(failureOf(actor, absent->connect()));
  EXPECT_NE(absentText.find("stderr:\n/usr/bin/env: "), std::string::npos) << absentText;
  EXPECT_NE(absentText.find("no such command"), std::string::npos) << absentText;
}

TEST_F(MCPServerSessionTests, AnExitOnItsOwnIsReportedOnce) {
  auto session = MCPServerSession::make(fixture("serve"));
  test::await(actor, session->connect());
  // The stream must be fetched while the session is connected; after a disconnect there is none to
  // get.
  auto exits = test::await(actor, session->unexpectedExits());
  ASSERT_TRUE(exits.has_value());
  // Shared ownership keeps both values alive for the spawned coroutine even if an assertion
  // returns from the test early.
  auto statuses = std::make_shared<std::vector<std::int32_t>>();
  auto finished = std::make_shared<bool>(false);
  // The lambda captures nothing and takes everything as parameters, which are copied into the
  // coroutine's frame. Captures would live in the temporary lambda object, which is gone before
  // the coroutine resumes.
  async::spawn([](async::Channel<std::int32_t> stream, std::shared_ptr<std::vector<std::int32_t>> seen,
                  std::shared_ptr<bool> ended) -> async::Task<void> {
    while (auto status = co_await stream.next()) seen->push_back(*status);
    *ended = true;
  }(*exits, statuses, finished));

  EXPECT_NE(failureOf(actor, session->callTool("exit", {})), nullptr);  // the connection closes under it
  // `finished` is set only once the stream has ended, so the single status compared next is proven
  // to be the only one.
  ASSERT_TRUE(eventually([&] { return *finished; }));
  EXPECT_EQ(*statuses, std::vector<std::int32_t>{3});
  EXPECT_FALSE(test::await(actor, session->isConnected()));
  // The status stays readable after the exit, although the session is no longer connected.
  EXPECT_EQ(session->lastTerminationStatus(), 3);
  EXPECT_EQ(describe(failureOf(actor, session->listTools())), "服务器未连接");
  test::await(actor, session->disconnect());
}

TEST_F(MCPServerSessionTests, AnExitFoundBeforeTheMonitorMakesTheCallFail) {
  auto prepare = [](const MCPServerConfig& config) {
    // The server really runs, but its status query is replaced to claim exit code 7 while the exit
    // stream has reported nothing. The call has to learn of the exit by asking, and then fail with
    // that code.
    auto prepared = MCPProcessTransport::launchStdio(config);
    prepared.terminationStatus = [] { return std::optional<std::int32_t>(7); };
    return prepared;
  };
  auto session = MCPServerSession::make(fixture("serve"), prepare);
  test::await(actor, session->connect());
  EXPECT_EQ(describe(failureOf(actor, session->callTool("echo", {}))), "服务器进程已退出（码 7）");
  // Finding the exit in a call changes the session as the monitor would: it is disconnected and
  // keeps the status.
  EXPECT_FALSE(test::await(actor, session->isConnected()));
  EXPECT_EQ(session->lastTerminationStatus(), 7);
  test::await(actor, session->disconnect());
}

TEST_F(MCPServerSessionTests, CancellingACallTellsTheServer) {
  const auto log = directory / "fixture.log";
  auto session = MCPServerSession::make(fixture("serve", {{"MCP_FIXTURE_LOG", log.string()}}));
  test::await(actor, session->connect());
  auto call = async::spawn(session->callTool("slow", {}));
  // While the call waits, the actor waits for its answer: the cancel comes from another thread.
  std::thread canceller([&] {
    // The cancel must come after the server has logged the call, or the test would take the path
    // of a call that was never sent. After about 10 seconds it cancels anyway, so that the actor
    // does not wait on.
    for (int round = 0; round < 1000 && fileText(log).find("call slow") == std::string::npos; ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    call.cancel();
  });
  actor.runUntilIdle();
  // The thread uses `call` and `log` by reference and must be joined before an assertion can leave
  // the test; destroying a thread that is still joinable ends the program.
  canceller.join();
  ASSERT_TRUE(call.isFinished());
  try {
    call.result();
    ADD_FAILURE() << "the call went on";
  } catch (const async::CancellationError&) {
  }
  EXPECT_TRUE(
      eventually([&] { return fileText(log).find("cancelled Tool call cancelled by client") != std::string::npos; }));

  // A caller cancelled before the call sends nothing.
  auto early = async::spawn(session->callTool("echo", {}));
  // The actor has not run since the spawn, so the cancel is in place before the call takes its
  // first step.
  early.cancel();
  actor.runUntilIdle();
  // failureOf() takes a task, so a small coroutine awaits the handle and passes its cancellation
  // error on.
  EXPECT_TRUE(async::isCancellationError(
      failureOf(actor, [](async::TaskHandle<MCPCallResult> h) -> async::Task<void> { co_await h.value(); }(early))));
  test::await(actor, session->disconnect());
  // The log does record calls, as "call slow" showed above, so a missing "call echo" means the
  // request was never sent.
  EXPECT_EQ(fileText(log).find("call echo"), std::string::npos);
}

TEST_F(MCPServerSessionTests, DisconnectStopsTheServerWithoutReportingAnExit) {
  // This copy keeps the status query at hand after the session has let go of its own, so the test
  // can follow the process past the disconnect.
  std::optional<MCPPreparedTransport> launched;
  auto prepare = [&launched](const MCPServerConfig& config) {
    launched = MCPProcessTransport::launchStdio(config);
    return *launched;
  };
  auto session = MCPServerSession::make(fixture("serve"), prepare);
  test::await(actor, session->connect());
  auto exits = test::await(actor, session->unexpectedExits());
  ASSERT_TRUE(exits);
  test::await(actor, session->disconnect());
  // The disconnect ends the stream, so a reader waiting on it is released, and a later request for
  // the stream gives none.
  EXPECT_TRUE(exits->isFinished());
  EXPECT_FALSE(test::await(actor, session->unexpectedExits()).has_value());
  // Asked to stop, the server ends, and is reaped.
  EXPECT_TRUE(eventually([&] { return launched->terminationStatus().has_value(); }));
  // For a process ended by a signal, the status is the signal's number.
  EXPECT_EQ(launched->terminationStatus(), SIGTERM);
}

// A server that reads its input and never answers, and whose end its reader does not see: the
// stopped process and the released pipes leave the client's wait for the handshake as it was.
struct SilentTransport final : MCPClientTransport {
  // Lets a test act at the moment the client sends its first message, which is during the
  // handshake.
  std::function<void()> onFirstSend;
  bool closed = false;
  // The handlers are dropped, so the client hears neither of a message nor of a closed connection
  // through this transport.
  async::Task<void> open(MessageHandler, ClosedHandler) override { co_return; }
  async::Task<void> send(std::string) override {
    // The exchange empties the callback before it is called, so later sends, also ones caused by
    // the callback itself, do not run it again.
    if (auto first = std::exchange(onFirstSend, nullptr)) first();
    co_return;
  }
  async::Task<void> close() override {
    closed = true;
    co_return;
  }
};

TEST_F(MCPServerSessionTests, ADisconnectDuringTheHandshakeEndsTheAttemptAtOnce) {
  auto transport = std::make_shared<SilentTransport>();
  auto prepare = [transport](const MCPServerConfig&) {
    MCPPreparedTransport prepared;
    prepared.transport = transport;
    // Stopping and cleaning up do nothing here, so neither can end the handshake; the session
    // itself has to give it up.
    prepared.stopProcess = [] {};
    prepared.cleanup = [] {};
    return prepared;
  };
  MCPClient::Limits limits;
  // This limit is also the bound checked below: an attempt that ended by timing out would take at
  // least 1500 ms.
  limits.initialize = std::chrono::milliseconds(1500);
  auto session = MCPServerSession::make(fixture("hang"), prepare, limits);
  std::optional<async::TaskHandle<void>> stopping;
  // The disconnect starts while connect() is still waiting for the answer to its first message.
  // The callback refers to locals of this test, which outlive the attempt run by failureOf().
  transport->onFirstSend = [&] { stopping = async::spawn(session->disconnect()); };
  const auto started = std::chrono::steady_clock::now();
  const auto failure = failureOf(actor, session->connect());
  // Given up by the disconnect, not by the handshake's time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, limits.initialize);
  EXPECT_EQ(describe(failure), describe(std::make_exception_ptr(MCPClientError::notConnected())));
  // The disconnect has to complete as well, not just the attempt it ended.
  ASSERT_TRUE(stopping && stopping->isFinished());
  EXPECT_TRUE(transport->closed);
  EXPECT_FALSE(test::await(actor, session->isConnected()));
}

TEST_F(MCPServerSessionTests, StandardErrorKeepsItsBeginningAndTheStatusArrivesOnce) {
  // The transport is launched without a session, so the test reads the exit stream, the status and
  // the captured standard error directly.
  auto prepared = MCPProcessTransport::launchStdio(fixture("noisy"));
  std::vector<std::int32_t> statuses;
  auto collect = [](async::Channel<std::int32_t> stream, std::vector<std::int32_t>* seen) -> async::Task<void> {
    while (auto status = co_await stream.next()) seen->push_back(*status);
  };
  // The coroutine writes through a plain pointer, so `statuses` must outlive it; waiting for
  // `done` sees to that.
  auto done = async::spawn(collect(*prepared.processExit, &statuses));
  ASSERT_TRUE(eventually([&] { return done.isFinished(); }));
  EXPECT_EQ(statuses, std::vector<std::int32_t>{0});
  EXPECT_EQ(prepared.terminationStatus(), 0);
  // A child can be reaped only once, so the second query has to be answered from the remembered
  // status.
  EXPECT_EQ(prepared.terminationStatus(), 0);
  // Of what the server writes to standard error, the first 65536 bytes are kept and the rest is
  // dropped.
  EXPECT_EQ(prepared.diagnosticOutput(), std::string(65536, 'x'));
  prepared.cleanup();
  // Cleaning up a second time must do no harm.
  prepared.cleanup();

  // The shell prints a variable that comes from the entry's environment, which proves that the
  // environment reaches the child. Standard error and exit code are then checked together.
  auto quiet =
      MCPProcessTransport::launchStdio(MCPServerConfig{.command = "sh",
                                                       .arguments = {"-c", "printf \"$KIVO_MCP_PROBE\" >&2; exit 4"},
                                                       .environment = {{"KIVO_MCP_PROBE", "probe value"}}});
  // The shell may or may not have ended by now, so an absent status and 4 are both fine; any other
  // value would be wrong.
  EXPECT_FALSE(quiet.terminationStatus().has_value() && *quiet.terminationStatus() != 4);
  ASSERT_TRUE(eventually([&] { return quiet.terminationStatus().has_value(); }));
  EXPECT_EQ(quiet.terminationStatus(), 4);
  EXPECT_EQ(quiet.diagnosticOutput(), "probe value");
  quiet.cleanup();

  auto silent = MCPProcessTransport::launchStdio(MCPServerConfig{.command = "true"});
  ASSERT_TRUE(eventually([&] { return silent.terminationStatus().has_value(); }));
  // A process that wrote nothing gives no diagnostic output at all, not an empty text.
  EXPECT_FALSE(silent.diagnosticOutput().has_value());
  silent.cleanup();
}

TEST_F(MCPServerSessionTests, StreamableHTTPNeedsAUsableURL) {
  // An absent url, an empty one, a text that is no URL and one with a leading space are all
  // refused with the same message, and already by prepare(), before anything is connected.
  for (const std::optional<std::string>& url :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("not a url"),
        std::optional<std::string>(" http://127.0.0.1/mcp")}) {
    const auto config = MCPServerConfig{.transport = MCPTransport::streamableHTTP, .url = url};
    try {
      MCPProcessTransport::prepare(config);
      ADD_FAILURE() << url.value_or("(absent)");
    } catch (const MCPClientError& error) {
      EXPECT_EQ(error.description(), "配置无效：streamableHTTP requires a non-empty url");
    }
  }
  const auto usable = MCPProcessTransport::prepare(
      MCPServerConfig{.transport = MCPTransport::streamableHTTP, .url = "http://127.0.0.1:9/mcp"});
  EXPECT_TRUE(usable.transport);
  // Over HTTP there is no child process, so the callbacks that deal with one stay empty. Code that
  // uses a prepared transport must test them before calling.
  EXPECT_FALSE(usable.processExit || usable.stopProcess || usable.cleanup || usable.diagnosticOutput);
}

TEST_F(MCPServerSessionTests, AListingThatRunsOutOfTimeIsCancelledAtTheServer) {
  const auto log = directory / "fixture.log";
  MCPClient::Limits quick;
  // Only the listing gets a short limit, so the connect before it keeps its usual time.
  quick.listTools = std::chrono::milliseconds(300);
  auto session = MCPServerSession::make(fixture("slowlist", {{"MCP_FIXTURE_LOG", log.string()}}), nullptr, quick);
  test::await(actor, session->connect());
  EXPECT_EQ(describe(failureOf(actor, session->listTools())),
            "传输错误：MCP error -32001: Request timed out: tools/list");
  // The caller gets its error when the limit runs out, but the server logs the cancellation in its
  // own time, so the log is polled.
  EXPECT_TRUE(eventually([&] { return fileText(log).find("cancelled Request timed out") != std::string::npos; }))
      << fileText(log);
  test::await(actor, session->disconnect());
}

TEST_F(MCPServerSessionTests, AServerThatNeverStopsPagingIsCutOffWithAnError) {
  test::LogCapture logs(test::LogCapture::subsystem("com.vorlane.kivo.kit-mcp"));
  auto session = MCPServerSession::make(fixture("endless"));
  test::await(actor, session->connect());
  const auto tools = test::await(actor, session->listTools());
  // The listing stops at 100 and returns the tools gathered so far; it does not throw. The one log
  // entry, naming the server's id and the number 100, tells of the cut.
  ASSERT_EQ(tools.size(), 100U);
  EXPECT_EQ(tools.back().name(), "p100");
  const auto texts = logs.texts();
  ASSERT_EQ(texts.size(), 1U);
  EXPECT_NE(texts[0].find("s1"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("100"), std::string::npos) << texts[0];
  test::await(actor, session->disconnect());
}

TEST_F(MCPServerSessionTests, ALineLongerThanTheLimitStopsTheServer) {
  test::LogCapture logs(test::LogCapture::subsystem("com.vorlane.kivo.kit-mcp"));
  auto session = MCPServerSession::make(fixture("serve"));
  test::await(actor, session->connect());
  auto exits = test::await(actor, session->unexpectedExits());
  ASSERT_TRUE(exits.has_value());
  // The limit is 64 * 1024 * 1024 = 67108864 bytes. The call fails with this message itself,
  // without the transport prefix that a failed connect or listing carries.
  EXPECT_EQ(describe(failureOf(actor, session->callTool("flood", {}))),
            "MCP error -32000: The server sent a message line longer than 67108864 bytes");
  // Shared for the same reason as in the exit test above: the coroutine may outlive an early
  // return. The outer optional tells whether it has read the stream, and the inner value is the
  // status.
  auto status = std::make_shared<std::optional<std::int32_t>>();
  async::spawn(
      [](async::Channel<std::int32_t> stream, std::shared_ptr<std::optional<std::int32_t>> seen) -> async::Task<void> {
        *seen = co_await stream.next();
      }(*exits, status));
  ASSERT_TRUE(eventually([&] { return status->has_value(); }));
  // The session stopped the server itself because of the long line, yet the exit is reported on
  // the stream, unlike after a disconnect asked for by the caller.
  EXPECT_EQ(**status, SIGTERM);
  EXPECT_FALSE(test::await(actor, session->isConnected()));
  ASSERT_EQ(logs.texts().size(), 1U);
  EXPECT_NE(logs.texts()[0].find("67108864"), std::string::npos) << logs.texts()[0];
  test::await(actor, session->disconnect());
}

}  // namespace
}  // namespace kivo::kit_mcp

namespace kivo::kit_mcp {
namespace {

// Binding to port 0, which the zeroed address holds, lets the kernel choose a free port;
// getsockname() then reads the choice back. The result is in host byte order.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The addresses that listen on the TCP port, from the kernel's socket tables.
std::vector<std::string> listeningAddresses(int port) {
  std::vector<std::string> addresses;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const auto colon = local.rfind(':');
      // The state 0A means listening. The port is written in hexadecimal after the last colon, so
      // 8080 appears as 1F90 and has to be parsed with base 16.
      if (state != "0A" || colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port)
        continue;
      const std::string hex = local.substr(0, colon);
      if (hex == "0100007F") {
        addresses.push_back("127.0.0.1");
      } else if (hex == "00000000000000000000000001000000") {
        addresses.push_back("::1");
      } else if (hex.find_first_not_of('0') == std::string::npos) {
        // Eight hex digits are an IPv4 address; the IPv6 table has 32.
        addresses.push_back(hex.size() == 8 ? "0.0.0.0" : "::");  // every interface
      } else {
        // Another address is kept in its hexadecimal form, so that a failed comparison shows it.
        addresses.push_back(hex);
      }
    }
  }
  return addresses;
}

// Runs a task on a real executor and waits for its end (the server's own event stream stays open,
// which a manual executor would wait for as outside work).
template <class T>
T runOn(const async::ExecutorPtr& executor, async::Task<T> task) {
  auto handle = async::spawnOn(executor, std::move(task));
  // The sleeps add up to about 30 seconds (3000 times 10 ms) before the task counts as stuck.
  for (int round = 0; round < 3000 && !handle.isFinished(); ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(handle.isFinished());
  return handle.result();
}

// The description of the task's failure on a real executor ("(no error)" when it succeeded).
template <class T>
std::string failureOn(const async::ExecutorPtr& executor, async::Task<T> task) {
  try {
    runOn(executor, std::move(task));
  } catch (...) {
    return describe(std::current_exception());
  }
  return "(no error)";
}

// An MCP server over Streamable HTTP on the loopback interface that misbehaves as a test scripts
// it. It answers initialize with `version` (else with the version asked for) and a new session id,
// 404 to a session id it does not know (forgetSessions() drops them all), 202 to notifications,
// tools/list with one tool "echo", tools/call with `onCall`, a GET that carries Last-Event-ID with
// `onResume`, every other GET with 405, and DELETE by ending the session.
class ScriptedHTTPServer {
 public:
  using Reply = test::Reply;

  // The handler holds a pointer to this object, so the object must stay where it is; its mutex
  // member already rules out copying and moving.
  ScriptedHTTPServer() {
    server.setHandler([this](const test::RecordedRequest& request) { return answer(request); });
  }

  std::string url() const { return server.url("/mcp"); }
  // The counter behind the ids is left alone, so the session started after session-1 is forgotten
  // becomes session-2.
  void forgetSessions() {
    std::lock_guard lock(mutex_);
    live_.clear();
  }
  // Set before the session connects.
  std::optional<std::string> version;
  // Left empty, tools/call is answered with the JSON-RPC error "Method not found".
  std::function<Reply(const json& call)> onCall;
  // Left empty, a request to resume is refused with 405.
  std::function<Reply(const std::string& lastEventID)> onResume;

  static Reply answerWith(const json& message) {
    return Reply::status(200).header("Content-Type", "application/json").body(message.dump());
  }
  // An empty text sends no chunk: the reply is a valid event stream that ends without an event.
  static Reply events(std::string stream) {
    auto reply = Reply::status(200).header("Content-Type", "text/event-stream");
    if (!stream.empty()) reply.chunk(std::move(stream));
    return reply;
  }
  // The id is copied from the call, since the client matches an answer to its request by that id.
  static json result(const json& call, const std::string& text) {
    return json{{"jsonrpc", "2.0"},
                {"id", call["id"]},
                {"result", {{"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
  }

  // The requests from the one numbered `from`, as "METHOD rpc-method session version last-event-id";
  // the GET of the server's own stream, which runs beside the others, is left out.
  std::vector<std::string> journal(std::size_t from = 0) const {
    std::vector<std::string> lines;
    const auto requests = server.requests();
    for (std::size_t index = from; index < requests.size(); ++index) {
      const auto& request = requests[index];
      if (request.method == "GET" && !request.header("Last-Event-ID")) continue;
      // The last argument turns exceptions off: a body that is not JSON gives a value that is no
      // object, and its method becomes "-". The DELETE that ends a session thus reads "DELETE -
      // session-1 2025-06-18 -".
      const auto body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
      std::string line = request.method + " " + (body.is_object() ? body.value("method", "-") : "-");
      for (const char* header : {"Mcp-Session-Id", "MCP-Protocol-Version", "Last-Event-ID"})
        line += " " + request.header(header).value_or("-");
      lines.push_back(line);
    }
    return lines;
  }

  test::FakeHttpServer server;

 private:
  // The script's callbacks run outside the lock, so that they may forget sessions.
  Reply answer(const test::RecordedRequest& request) {
    // A unique_lock, because the paths that run a callback have to release it before the end of
    // the function.
    std::unique_lock lock(mutex_);
    const auto session = request.header("Mcp-Session-Id");
    if (request.method == "DELETE") {
      // An id that is not known is answered with 200 as well.
      if (session) live_.erase(*session);
      return Reply::status(200);
    }
    if (request.method == "GET") {
      lock.unlock();
      const auto last = request.header("Last-Event-ID");
      return last && onResume ? onResume(*last) : Reply::status(405);
    }
    const json message = json::parse(request.body);
    const std::string method = message.value("method", "");
    if (method == "initialize") {
      // No session header is asked for here, because this request creates the session. Each
      // handshake gets the next number, which lets the journal tell sessions apart.
      const std::string id = "session-" + std::to_string(++sessions_);
      live_.insert(id);
      const std::string asked = message["params"]["protocolVersion"];
      return answerWith(json{{"jsonrpc", "2.0"},
                             {"id", message["id"]},
                             {"result",
                              {{"protocolVersion", version.value_or(asked)},
                               {"capabilities", {{"tools", json::object()}}},
                               {"serverInfo", {{"name", "scripted"}, {"version", "1.0.0"}}}}}})
          .header("Mcp-Session-Id", id);
    }
    // This check stands before all other POST handling, so a call with a forgotten id gets its 404
    // here and never reaches onCall.
    if (!session || !live_.contains(*session)) {
      return Reply::status(404)
          .header("Content-Type", "application/json")
          .body(R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"Session not found"},"id":null})");
    }
    // onCall may call forgetSessions(), which takes the same mutex; still holding it here would
    // deadlock.
    lock.unlock();
    // A JSON-RPC message without an id is a notification and gets no answer, just the acceptance.
    if (!message.contains("id")) return Reply::status(202);
    if (method == "tools/list") {
      const json tool = {{"name", "echo"}, {"inputSchema", {{"type", "object"}}}};
      return answerWith(json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", {{"tools", json::array({tool})}}}});
    }
    if (method == "tools/call" && onCall) return onCall(message);
    return answerWith(json{
        {"jsonrpc", "2.0"}, {"id", message["id"]}, {"error", {{"code", -32601}, {"message", "Method not found"}}}});
  }

  // Guards the counter and the set of live ids, which the handler and the test's own thread both
  // use.
  mutable std::mutex mutex_;
  int sessions_ = 0;
  std::set<std::string> live_;
};

MCPServerConfig httpEntry(const ScriptedHTTPServer& server) {
  return MCPServerConfig{.id = "h", .transport = MCPTransport::streamableHTTP, .url = server.url()};
}

TEST_F(MCPServerSessionTests, ASessionTheServerForgotIsStartedAgainAndTheRequestSentOnce) {
  ScriptedHTTPServer server;
  server.onCall = [](const json& call) {
    return ScriptedHTTPServer::answerWith(ScriptedHTTPServer::result(call, "ok"));
  };
  auto session = MCPServerSession::make(httpEntry(server));
  const auto executor = async::SerialExecutor::make("mcp-http-test");
  runOn(executor, session->connect());
  EXPECT_EQ(runOn(executor, session->callTool("echo", {})).text, "ok");

  server.forgetSessions();
  // Marks where the journal is to start, so the handshake and the first call stay out of the
  // comparison.
  const auto before = server.server.requestCount();
  EXPECT_EQ(runOn(executor, session->callTool("echo", {})).text, "ok");
  EXPECT_TRUE(runOn(executor, session->isConnected()));
  // The call meets a 404 in session-1, a handshake without session or version headers follows, and
  // the same call goes out once more in session-2. The caller sees only the result.
  EXPECT_EQ(server.journal(before),
            (std::vector<std::string>{"POST tools/call session-1 2025-06-18 -", "POST initialize - - -",
                                      "POST notifications/initialized session-2 2025-06-18 -",
                                      "POST tools/call session-2 2025-06-18 -"}));

  // Once only: the call sent again into the new session that the server forgets too fails.
  server.onCall = [&server](const json&) {
    server.forgetSessions();
    return test::Reply::status(404);
  };
  // The call is refused in session-2, a new handshake gives session-3, and the repeated call is
  // refused there too. A second 404 is not retried but becomes the error.
  EXPECT_EQ(failureOn(executor, session->callTool("echo", {})), "The server ended the MCP session (HTTP 404)");
  // The next request starts a session of its own first.
  server.onCall = [](const json& call) {
    return ScriptedHTTPServer::answerWith(ScriptedHTTPServer::result(call, "again"));
  };
  // No session is live any more, so this call can succeed only after another handshake.
  EXPECT_EQ(runOn(executor, session->callTool("echo", {})).text, "again");
  runOn(executor, session->disconnect());
}

TEST_F(MCPServerSessionTests, AResponseStreamThatEndsEarlyIsResumedFromItsLastEvent) {
  ScriptedHTTPServer server;
  // The resumed stream must answer the original call, whose id is known only when that call
  // arrives, so the two callbacks share it.
  auto callID = std::make_shared<json>();
  server.onCall = [callID](const json& call) {
    *callID = call["id"];
    // The event carries an id but no message, which gives the client a point to resume from; then
    // the stream ends without an answer. The retry of 20 ms keeps the wait before the resumption
    // short.
    return ScriptedHTTPServer::events("id: ev-1\nretry: 20\ndata: \n\n");
  };
  server.onResume = [callID](const std::string& lastEventID) {
    // Resuming from any other event fails, so the test passes only if the client sends back the
    // last id it read.
    if (lastEventID != "ev-1") return test::Reply::status(400);
    const json answer = ScriptedHTTPServer::result(json{{"id", *callID}}, "resumed");
    return ScriptedHTTPServer::events("id: ev-2\ndata: " + answer.dump() + "\n\n");
  };
  auto session = MCPServerSession::make(httpEntry(server));
  const auto executor = async::SerialExecutor::make("mcp-http-test");
  runOn(executor, session->connect());
  const auto before = server.server.requestCount();
  EXPECT_EQ(runOn(executor, session->callTool("echo", {})).text, "resumed");
  // The call is posted once. Its answer comes through a GET that carries the session, the version
  // and the last event id.
  EXPECT_EQ(server.journal(before),
            (std::vector<std::string>{"POST tools/call session-1 2025-06-18 -", "GET - session-1 2025-06-18 ev-1"}));
  runOn(executor, session->disconnect());
}

TEST_F(MCPServerSessionTests, ARequestWhoseAnswerCannotComeFailsWithTheReason) {
  struct Case {
    const char* name;
    std::function<test::Reply(const json&)> onCall;
    std::function<test::Reply(const std::string&)> onResume;
    std::string expected;
  };
  // Opens with a resumable event and then ends, so that the cases using it differ only in how the
  // resumption is answered.
  const auto primed = [](const json&) { return ScriptedHTTPServer::events("id: ev-1\nretry: 10\ndata: \n\n"); };
  // Each case closes off one way for the answer to arrive: no event id to resume from, a refused
  // resumption, three resumptions without an event, a 202 in place of an answer, and a JSON body
  // that is not the answer. The caller must get an error each time and not wait on.
  const Case cases[] = {
      {"a stream without event ids",
       [](const json&) {
         return ScriptedHTTPServer::events(
             "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\",\"params\":{\"level\":\"info\","
             "\"data\":\"working\"}}\n\n");
       },
       nullptr,
       "MCP error -32000: The server closed the response stream of tools/call before answering it, without event ids "
       "to resume it from"},
      {"a refused resumption", primed, [](const std::string&) { return test::Reply::status(405); },
       "MCP error -32000: The response stream of tools/call ended before its answer and could not be resumed: HTTP "
       "405"},
      {"resumptions that bring nothing", primed, [](const std::string&) { return ScriptedHTTPServer::events(""); },
       "MCP error -32000: The response stream of tools/call could not be resumed after 3 attempts"},
      {"accepted without an answer", [](const json&) { return test::Reply::status(202); }, nullptr,
       "MCP error -32000: The server accepted tools/call without answering it (HTTP 202)"},
      {"an answer without the result",
       [](const json&) {
         return ScriptedHTTPServer::answerWith(json{{"jsonrpc", "2.0"}, {"method", "notifications/x"}});
       },
       nullptr, "MCP error -32000: The server's answer to tools/call did not hold its result"},
  };
  const auto executor = async::SerialExecutor::make("mcp-http-test");
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // A new server for each case starts with no sessions and no callbacks from the case before.
    ScriptedHTTPServer server;
    server.onCall = entry.onCall;
    server.onResume = entry.onResume;
    auto session = MCPServerSession::make(httpEntry(server));
    runOn(executor, session->connect());
    EXPECT_EQ(failureOn(executor, session->callTool("echo", {})), entry.expected);
    runOn(executor, session->disconnect());
  }
}

TEST_F(MCPServerSessionTests, TheNegotiatedVersionGoesWithEveryRequestAndAnUnknownOneIsLeft) {
  const auto executor = async::SerialExecutor::make("mcp-http-test");
  {
    ScriptedHTTPServer server;
    server.version = "1999-01-01";
    auto session = MCPServerSession::make(httpEntry(server));
    EXPECT_EQ(failureOn(executor, session->connect()),
              "传输错误：The server answered protocol version \"1999-01-01\", which this client does not support (it "
              "supports 2025-06-18, 2025-03-26, 2024-11-05)");
    EXPECT_FALSE(runOn(executor, session->isConnected()));
    // The refused handshake had already created session-1, so the client ends it. No version was
    // agreed on, which leaves that field "-" in the DELETE.
    EXPECT_EQ(server.journal(), (std::vector<std::string>{"POST initialize - - -", "DELETE - session-1 - -"}));
  }
  ScriptedHTTPServer server;
  server.version = "2025-03-26";
  // A result that names a version of its own changes nothing.
  server.onCall = [](const json& call) {
    auto answer = ScriptedHTTPServer::result(call, "ok");
    // Only the answer to initialize settles the version. The tools/list sent after this call still
    // carries 2025-03-26 below.
    answer["result"]["protocolVersion"] = "2024-11-05";
    return ScriptedHTTPServer::answerWith(answer);
  };
  auto session = MCPServerSession::make(httpEntry(server));
  runOn(executor, session->connect());
  runOn(executor, session->callTool("echo", {}));
  runOn(executor, session->listTools());
  runOn(executor, session->disconnect());
  EXPECT_EQ(server.journal(),
            (std::vector<std::string>{"POST initialize - - -", "POST notifications/initialized session-1 2025-03-26 -",
                                      "POST tools/call session-1 2025-03-26 -",
                                      "POST tools/list session-1 2025-03-26 -", "DELETE - session-1 2025-03-26 -"}));
  // journal() leaves out the GET of the server's own stream, so its version header is looked for
  // in the raw requests.
  const auto requests = server.server.requests();
  const bool listened = std::any_of(requests.begin(), requests.end(), [](const test::RecordedRequest& request) {
    return request.method == "GET" && request.header("MCP-Protocol-Version") == "2025-03-26";
  });
  EXPECT_TRUE(listened) << "the server's own stream goes with the version too";
}

TEST_F(MCPServerSessionTests, SpeaksStdioWithTheReferenceServer) {
  auto session = MCPServerSession::make(
      MCPServerConfig{.id = "e", .command = "node", .arguments = {KIVO_MCP_EVERYTHING_SERVER, "stdio"}});
  test::await(actor, session->connect());
  const auto tools = test::await(actor, session->listTools());
  const auto image =
      std::find_if(tools.begin(), tools.end(), [](const auto& tool) { return tool.name() == "get-tiny-image"; });
  // The iterator is read further down, so a missing tool has to stop the test here.
  ASSERT_NE(image, tools.end());
  const auto result = test::await(actor, session->callTool(image->name(), {}));
  ASSERT_EQ(result.images.size(), 1U);
  EXPECT_EQ(result.images[0].mimeType, "image/png");
  EXPECT_FALSE(result.isError);
  test::await(actor, session->disconnect());
}

TEST_F(MCPServerSessionTests, SpeaksStreamableHTTPWithTheReferenceServer) {
  // The port is picked beforehand because the server learns it from its environment and the url
  // below needs the same number.
  const int port = freeLoopbackPort();
  // The server takes only a port; the preload makes it listen on the loopback interface alone.
  auto server = MCPProcessTransport::launchStdio(
      MCPServerConfig{.command = "node",
                      .arguments = {"--require", KIVO_MCP_LOOPBACK_ONLY, KIVO_MCP_EVERYTHING_SERVER, "streamableHttp"},
                      .environment = {{"PORT", std::to_string(port)}}});
  // The server reads no standard input, so it would outlive a test that returns early.
  const std::unique_ptr<MCPPreparedTransport, void (*)(MCPPreparedTransport*)> stopAtEnd(
      &server, [](MCPPreparedTransport* started) {
        // The guard is declared after `server` and thus runs before it is destroyed, also when an
        // assertion leaves the test early.
        started->stopProcess();
        started->cleanup();
      });
  // The server accepts no connection until it listens, so the test waits for its message on
  // standard error before it connects.
  ASSERT_TRUE(eventually([&] { return server.diagnosticOutput().value_or("").find("listening") != std::string::npos; }))
      << server.diagnosticOutput().value_or("");
  // An exact comparison: a second listener on the port, such as one for every interface, would
  // fail it.
  EXPECT_EQ(listeningAddresses(port), std::vector<std::string>{"127.0.0.1"});

  const auto config = MCPServerConfig{
      .id = "h", .transport = MCPTransport::streamableHTTP, .url = "http://127.0.0.1:" + std::to_string(port) + "/mcp"};
  auto session = MCPServerSession::make(config);
  const auto executor = async::SerialExecutor::make("mcp-http-test");
  runOn(executor, session->connect());
  const auto tools = runOn(executor, session->listTools());
  const bool hasEcho = std::any_of(tools.begin(), tools.end(), [](const auto& tool) { return tool.name() == "echo"; });
  EXPECT_TRUE(hasEcho);
  const auto echoed = runOn(executor, session->callTool("echo", {{"message", MCPJSONValue::string("hi")}}));
  EXPECT_EQ(echoed.text, "Echo: hi");
  // A session over HTTP has no process to watch, so it offers no stream of exits even while
  // connected.
  EXPECT_FALSE(runOn(executor, session->unexpectedExits()).has_value());
  runOn(executor, session->disconnect());

  // The guard repeats both calls at the end of the test, so each has to bear being made again
  // after the process has ended.
  server.stopProcess();
  ASSERT_TRUE(eventually([&] { return server.terminationStatus().has_value(); }));
  server.cleanup();
}

}  // namespace
}  // namespace kivo::kit_mcp
