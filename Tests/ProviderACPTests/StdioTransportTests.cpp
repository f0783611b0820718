#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ProviderACP/StdioTransport.hpp"

namespace kivo::provider_acp {
namespace {

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    readEnd = fds[0];
    writeEnd = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (readEnd >= 0) ::close(std::exchange(readEnd, -1));
  }
  void closeWrite() {
    if (writeEnd >= 0) ::close(std::exchange(writeEnd, -1));
  }
  void write(std::string_view bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto count = ::write(writeEnd, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(count, 0);
      done += static_cast<std::size_t>(count);
    }
  }
  std::string read(std::size_t size) const {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
      const auto count = ::read(readEnd, bytes.data() + done, size - done);
      if (count <= 0) break;
      done += static_cast<std::size_t>(count);
    }
    bytes.resize(done);
    return bytes;
  }
};

// Stands in the received lines for a line reported as too long.
constexpr const char* oversized = "<oversized>";

// Records what the reader thread delivers.
class Received {
 public:
  void attach(StdioTransport& transport) {
    transport.setOnMessage([this](std::string line) { add(std::move(line)); });
    transport.setOnOversizedLine([this] { add(oversized); });
    transport.setOnEOF([this] {
      std::lock_guard lock(mutex_);
      ++eofCount_;
      changed_.notify_all();
    });
  }

  // Waits for end of input (the time limit only guards against a hang).
  bool waitForEOF() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return eofCount_ > 0; });
  }
  // Waits until `count` lines have arrived (the same guard).
  bool waitForLines(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return lines_.size() >= count; });
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int eofCount() const {
    std::lock_guard lock(mutex_);
    return eofCount_;
  }

 private:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  int eofCount_ = 0;
};

// A transport between two pipes, with what it delivers recorded.
struct Harness {
  explicit Harness(std::size_t maxLineBytes = StdioTransport::defaultMaxLineBytes)
      : transport(input.readEnd, output.writeEnd, maxLineBytes) {
    received.attach(transport);
  }
  Pipe input;
  Pipe output;
  StdioTransport transport;
  Received received;
};

TEST(StdioTransportTest, CutsInputIntoLines) {
  const struct {
    std::vector<std::string> writes;
    std::vector<std::string> lines;
  } cases[] = {
      {{"a\r\nb\n"}, {"a", "b"}},
      {{"a\r\r\n"}, {"a\r"}},
      {{"a\rb\n"}, {"a\rb"}},
      {{"\n\r\n\n"}, {}},
      {{" \n\t\n \t \r\n"}, {}},
      {{" a\t\n"}, {" a\t"}},
      {{"hel", "lo\nwor", "ld\n", "tail without line feed"}, {"hello", "world", "tail without line feed"}},
      {{"x"}, {"x"}},
      {{"x\r"}, {"x"}},
      {{"a\n", " \t"}, {"a"}},
      {{R"({"jsonrpc":"2.0"})"
        "\n"
        R"({"id":1})"
        "\n"},
       {R"({"jsonrpc":"2.0"})", R"({"id":1})"}},
  };
  for (const auto& c : cases) {
    Harness h;
    h.transport.start();
    for (const auto& bytes : c.writes) h.input.write(bytes);
    h.input.closeWrite();
    ASSERT_TRUE(h.received.waitForEOF());
    EXPECT_EQ(h.received.lines(), c.lines) << c.writes.front();
    EXPECT_EQ(h.received.eofCount(), 1);
    EXPECT_FALSE(h.transport.isRunning());
  }
}

TEST(StdioTransportTest, DeliversALineOfSeveralMegabytesWhole) {
  Harness h;
  h.transport.start();
  const std::string big(6 * 1024 * 1024, 'x');
  std::thread writer([&] {
    h.input.write(big + "\nafter\n");
    h.input.closeWrite();
  });
  ASSERT_TRUE(h.received.waitForEOF());
  writer.join();
  const auto lines = h.received.lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], big);
  EXPECT_EQ(lines[1], "after");
}

TEST(StdioTransportTest, ALineOverTheLimitIsReportedOnceAndItsBytesDropped) {
  const struct {
    std::vector<std::string> writes;
    std::vector<std::string> lines;
  } cases[] = {
      {{"12345678\n", "123456789\n", "ok\n"}, {"12345678", oversized, "ok"}},
      {{"12345678\r\n"}, {"12345678"}},
      {{"1234567", "89", "0123", "\nok\n"}, {oversized, "ok"}},
      {{std::string(100, 'x') + "\nok"}, {oversized, "ok"}},
      {{"a\n" + std::string(100, 'x')}, {"a", oversized}},
      {{std::string(100, 'x') + "\n" + std::string(100, 'y') + "\n"}, {oversized, oversized}},
  };
  for (const auto& c : cases) {
    Harness h(8);
    h.transport.start();
    for (const auto& bytes : c.writes) h.input.write(bytes);
    h.input.closeWrite();
    ASSERT_TRUE(h.received.waitForEOF());
    EXPECT_EQ(h.received.lines(), c.lines) << c.writes.front();
  }
}

TEST(StdioTransportTest, ALongLineIsRefusedBeforeItEnds) {
  // Reported while its bytes still arrive: the line is never held whole.
  Harness h(1024);
  h.transport.start();
  h.input.write(std::string(64 * 1024, 'x'));
  ASSERT_TRUE(h.received.waitForLines(1));
  EXPECT_EQ(h.received.lines(), std::vector<std::string>{oversized});
  h.input.write(std::string(64 * 1024, 'x') + "\n{}\n");
  h.input.closeWrite();
  ASSERT_TRUE(h.received.waitForEOF());
  EXPECT_EQ(h.received.lines(), (std::vector<std::string>{oversized, "{}"}));
}

TEST(StdioTransportTest, NothingArrivesWhileStoppedAndReadingResumesOnStart) {
  Harness h;
  h.transport.start();
  h.transport.start();  // a second start installs no second reader
  EXPECT_TRUE(h.transport.isRunning());
  h.transport.stop();
  EXPECT_FALSE(h.transport.isRunning());

  // The reader has ended when stop() returns: what comes now waits in the pipe.
  h.input.write("b\n");
  h.input.closeWrite();
  EXPECT_TRUE(h.received.lines().empty());
  EXPECT_EQ(h.received.eofCount(), 0);

  h.transport.start();
  ASSERT_TRUE(h.received.waitForEOF());
  EXPECT_EQ(h.received.lines(), std::vector<std::string>{"b"});
  EXPECT_EQ(h.received.eofCount(), 1);
}

TEST(StdioTransportTest, WritesOneLinePerMessage) {
  Harness h;
  h.transport.send("{}");
  EXPECT_EQ(h.output.read(3), "{}\n");
}

TEST(StdioTransportTest, ConcurrentMessagesNeverInterleave) {
  Harness h;
  constexpr int writers = 4;
  constexpr int messagesEach = 20;
  const std::size_t size = 200 * 1024;  // far beyond what one pipe write takes at once
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i) {
    threads.emplace_back([&, i] {
      const std::string message(size, static_cast<char>('a' + i));
      for (int n = 0; n < messagesEach; ++n) h.transport.send(message);
    });
  }
  const std::string all = h.output.read(writers * messagesEach * (size + 1));
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(all.size(), writers * messagesEach * (size + 1));
  for (std::size_t offset = 0; offset < all.size(); offset += size + 1) {
    const std::string_view line(all.data() + offset, size);
    ASSERT_EQ(line.find_first_not_of(line.front()), std::string_view::npos) << "at " << offset;
    ASSERT_EQ(all[offset + size], '\n');
  }
}

TEST(StdioTransportTest, ReadingGoesOnWhileAWriteWaitsForTheClient) {
  // A client that writes its next request before it reads our answer must not deadlock us: a
  // write blocked on a full output pipe may not hold up the reader.
  Harness h;
  h.transport.start();
  const std::string answer(4 * 1024 * 1024, 'a');
  std::thread writer([&] { h.transport.send(answer); });
  // Wait until the write has filled the pipe, that is, it is blocked inside send().
  const int capacity = ::fcntl(h.output.readEnd, F_GETPIPE_SZ);
  for (int queued = 0; queued < capacity;) {
    ASSERT_EQ(::ioctl(h.output.readEnd, FIONREAD, &queued), 0);
    std::this_thread::yield();
  }
  h.input.write("request\n");
  h.input.closeWrite();
  ASSERT_TRUE(h.received.waitForEOF());
  EXPECT_EQ(h.received.lines(), std::vector<std::string>{"request"});
  EXPECT_EQ(h.output.read(answer.size() + 1).size(), answer.size() + 1);
  writer.join();
}

TEST(StdioTransportTest, AFailedWriteIsReportedByEverySendAfterItAndReadingGoesOn) {
  std::signal(SIGPIPE, SIG_IGN);  // as the server process does
  Harness h;
  h.transport.start();
  h.output.closeRead();
  // The line is queued; writing it fails, and from then on every send says so.
  try {
    h.transport.send("{}");
    h.transport.flush();
    h.transport.send("{}");
    ADD_FAILURE() << "the write succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EPIPE);
  }
  EXPECT_THROW(h.transport.send("{}"), std::system_error);
  h.transport.flush();  // returns: nothing more will be written
  h.input.write("still\n");
  h.input.closeWrite();
  ASSERT_TRUE(h.received.waitForEOF());
  EXPECT_EQ(h.received.lines(), std::vector<std::string>{"still"});
}

TEST(StdioTransportTest, LinesSentWhileTheClientIsBusyLeaveInOrderAndFlushWaitsForThem) {
  Harness h;
  constexpr int count = 5000;
  std::string expected;
  for (int n = 0; n < count; ++n) {
    const std::string line = "{\"n\":" + std::to_string(n) + "}";
    h.transport.send(line);
    expected += line + "\n";
  }
  std::string all;
  std::thread reader([&] { all = h.output.read(expected.size()); });
  h.transport.flush();
  reader.join();
  EXPECT_EQ(all, expected);
}

}  // namespace
}  // namespace kivo::provider_acp
