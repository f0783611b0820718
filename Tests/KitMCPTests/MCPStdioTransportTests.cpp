#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
  Pipes() {
    EXPECT_EQ(::pipe(fromServer), 0);
    EXPECT_EQ(::pipe(toServer), 0);
  }
  ~Pipes() {
    for (int fd : {fromServer[0], fromServer[1], toServer[0], toServer[1]}) ::close(fd);
  }
  void serverWrites(const std::string& bytes) { ASSERT_EQ(::write(fromServer[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
};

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
