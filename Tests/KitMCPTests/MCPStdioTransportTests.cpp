#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KitMCP/MCPStdioTransport.hpp"
#include "Support/AwaitTask.hpp"

using kivo::kit_mcp::MCPStdioTransport;

namespace {

// What the reading thread and the test share; it outlives whichever of them lets go last, and it
// closes the pipes then.
struct Pipes {
  int fromServer[2] = {-1, -1};
  int toServer[2] = {-1, -1};
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> messages;
  bool closedReported = false;
  std::string closedReason;
  int oversizedLines = 0;
  Pipes() {
    EXPECT_EQ(::pipe(fromServer), 0);
    EXPECT_EQ(::pipe(toServer), 0);
  }
  ~Pipes() {
    for (int fd : {fromServer[0], fromServer[1], toServer[0], toServer[1]}) ::close(fd);
  }
  void serverWrites(const std::string& bytes) { ASSERT_EQ(::write(fromServer[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void serverEndsOutput() { ::close(std::exchange(fromServer[1], -1)); }
  bool waitUntilClosed() {
    std::unique_lock wait(lock);
    return changed.wait_for(wait, std::chrono::seconds(30), [&] { return closedReported; });
  }
};

// Opens the transport with handlers that record into `pipes`.
void record(kivo::platform::async::ScopedMainActor& mainActor, MCPStdioTransport& transport,
            const std::shared_ptr<Pipes>& pipes) {
  kivo::test::await(mainActor, transport.open(
      [pipes](std::string message) {
        std::lock_guard guard(pipes->lock);
        pipes->messages.push_back(std::move(message));
        pipes->changed.notify_all();
      },
      [pipes](std::string reason) {
        std::lock_guard guard(pipes->lock);
        pipes->closedReported = true;
        pipes->closedReason = std::move(reason);
        pipes->changed.notify_all();
      }));
}

}  // namespace

// A session may drop its transport from inside a message handler (the server said it is done);
// the reading thread then delivers nothing more and ends, without touching the freed transport.
TEST(MCPStdioTransport, AHandlerMayLetGoOfTheLastOwner) {
  kivo::platform::async::ScopedMainActor mainActor;
  auto pipes = std::make_shared<Pipes>();
  auto owner = std::make_shared<std::shared_ptr<MCPStdioTransport>>(
      std::make_shared<MCPStdioTransport>(pipes->fromServer[0], pipes->toServer[1]));
  MCPStdioTransport& transport = **owner;
  kivo::test::await(mainActor, transport.open(
      [pipes, owner](std::string message) {
        owner->reset();
        std::lock_guard guard(pipes->lock);
        pipes->messages.push_back(std::move(message));
        pipes->changed.notify_all();
      },
      [pipes](std::string) {
        std::lock_guard guard(pipes->lock);
        pipes->closedReported = true;
        pipes->changed.notify_all();
      }));
  // Two lines in one read: the second comes after the handler let go.
  pipes->serverWrites("{\"first\":1}\n{\"second\":2}\n");
  std::unique_lock wait(pipes->lock);
  ASSERT_TRUE(pipes->changed.wait_for(wait, std::chrono::seconds(10), [&] { return !pipes->messages.empty(); }));
  wait.unlock();
  pipes->serverWrites("{\"third\":3}\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  wait.lock();
  EXPECT_EQ(pipes->messages, std::vector<std::string>{"{\"first\":1}"});
  EXPECT_FALSE(pipes->closedReported);
}

// A server that ends in the middle of a line has sent no message with it; the connection is
// reported closed after the messages before it.
TEST(MCPStdioTransport, BytesAfterTheLastLineFeedAreNoMessage) {
  const struct {
    std::string output;
    std::vector<std::string> messages;
  } cases[] = {
      {"{\"a\":1}\r\n\n \n{\"b\":2}\n{\"partial\"", {"{\"a\":1}", " ", "{\"b\":2}"}},
      {"{\"partial\"", {}},
  };
  for (const auto& c : cases) {
    kivo::platform::async::ScopedMainActor mainActor;
    auto pipes = std::make_shared<Pipes>();
    MCPStdioTransport transport(pipes->fromServer[0], pipes->toServer[1]);
    record(mainActor, transport, pipes);
    pipes->serverWrites(c.output);
    pipes->serverEndsOutput();
    ASSERT_TRUE(pipes->waitUntilClosed());
    std::lock_guard guard(pipes->lock);
    EXPECT_EQ(pipes->messages, c.messages) << c.output;
    EXPECT_EQ(pipes->closedReason, "Connection closed");
    EXPECT_TRUE(transport.serverWentAway());
  }
}

// A line past the limit has broken the framing: the messages before it arrive, nothing after it,
// and the owner hears of it once, then the connection is closed with the reason.
TEST(MCPStdioTransport, ALineOverTheLimitEndsReading) {
  kivo::platform::async::ScopedMainActor mainActor;
  auto pipes = std::make_shared<Pipes>();
  MCPStdioTransport transport(pipes->fromServer[0], pipes->toServer[1], [pipes] {
    std::lock_guard guard(pipes->lock);
    ++pipes->oversizedLines;
  });
  record(mainActor, transport, pipes);
  // The line passes the limit before its line feed; what follows stays in the pipe.
  const std::string output = "{\"a\":1}\n" + std::string(MCPStdioTransport::maxLineBytes + 2, 'x') + "\n{\"b\":2}\n";
  std::thread server([&] { pipes->serverWrites(output); });
  const bool closed = pipes->waitUntilClosed();
  server.join();
  ASSERT_TRUE(closed);
  std::lock_guard guard(pipes->lock);
  EXPECT_EQ(pipes->messages, std::vector<std::string>{"{\"a\":1}"});
  EXPECT_EQ(pipes->oversizedLines, 1);
  EXPECT_EQ(pipes->closedReason, "The server sent a message line longer than 67108864 bytes");
  EXPECT_TRUE(transport.serverWentAway());
}
