/*
 * Feeds lines to an ACPStdioServer and checks the bytes it sends back, the messages its handler
 * sees and what it writes to standard error. A line passes from the transport's callback into the
 * main actor's queue, is decoded and handled when the test runs that queue, and its reply leaves
 * through the transport's send. The fixture's tests use an in-memory transport, so the test
 * decides when lines arrive and when the queue runs. The last two use the real StdioTransport over
 * pipes; there the test must wait for end of input before it runs the queue.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Json/Json.hpp"
#include "PluginACP/ACPStdioServer.hpp"
#include "ProviderACP/StdioTransport.hpp"

namespace kivo::plugin_acp {
namespace {

using provider_acp::ACPError;
using provider_acp::ACPMessage;
using provider_acp::ACPTransport;
using provider_acp::JSONValue;

// The id is null because a line that cannot be parsed has no id to give back.
constexpr const char* parseErrorLine = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})";

// Collects what is written to standard error while it lives.
class CapturedStandardError {
 public:
  // Redirects the descriptor and not just the stream, so direct writes to standard error are
  // caught too. The flush first sends text that was already buffered to its old destination.
  CapturedStandardError() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~CapturedStandardError() {
    restore();
    std::fclose(file_);
  }
  // Ends the capture: restore() flushes pending output into the file and puts the old standard
  // error back, so later messages are not collected.
  std::string text() {
    restore();
    std::string text;
    // The redirected descriptor shares its position with the file, which now stands after the last
    // byte written.
    std::rewind(file_);
    char buffer[4096];
    while (const auto count = std::fread(buffer, 1, sizeof buffer, file_)) text.append(buffer, count);
    return text;
  }

 private:
  void restore() {
    // A saved_ of -1 means already restored, so text() followed by the destructor does the work
    // only once.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

// A transport the test drives: lines go in through deliver(), sent bytes are recorded.
class FakeTransport final : public ACPTransport {
 public:
  MessageCallback onMessage() const override { return onMessage_; }
  void setOnMessage(MessageCallback callback) override { onMessage_ = std::move(callback); }
  EOFCallback onEOF() const override { return onEOF_; }
  void setOnEOF(EOFCallback callback) override { onEOF_ = std::move(callback); }
  OversizedLineCallback onOversizedLine() const override { return onOversizedLine_; }
  void setOnOversizedLine(OversizedLineCallback callback) override { onOversizedLine_ = std::move(callback); }
  void start() override { ++starts; }
  void stop() override { ++stops; }
  void send(std::string_view bytes) override {
    // Throws before recording, so a failed write leaves no trace in `sent`. Its message, "Broken
    // pipe", ends up in the server's error line.
    if (failWrites) throw std::system_error(EPIPE, std::generic_category());
    sent.emplace_back(bytes);
  }

  // As the reader thread does: one call per line.
  void deliver(const std::string& line) const {
    // The check is needed because the server clears its callbacks when it stops, and tests deliver
    // lines after that.
    if (onMessage_) onMessage_(line);
  }
  void endInput() const {
    if (onEOF_) onEOF_();
  }
  void dropOversizedLine() const {
    if (onOversizedLine_) onOversizedLine_();
  }

  std::vector<std::string> sent;
  bool failWrites = false;
  int starts = 0;
  int stops = 0;

 private:
  MessageCallback onMessage_;
  EOFCallback onEOF_;
  OversizedLineCallback onOversizedLine_;
};

// Answers requests for "echo" with their params and "boom" by throwing; records everything.
class RecordingHandler final : public ACPMessageHandling {
 public:
  std::optional<ACPMessage> handle(const ACPMessage& message) override {
    // Recorded before anything else, so messages that throw or get no reply are counted too.
    handled.push_back(message);
    const auto* request = message.asRequest();
    // Notifications and responses are not requests and get no reply.
    if (request == nullptr) return std::nullopt;
    if (request->method == "boom") throw std::runtime_error("handler bug");
    // Params are passed on as they are; without any, the reply has no result member, as in
    // {"jsonrpc":"2.0","id":1}.
    if (request->method == "echo") return ACPMessage::response(request->id, request->params);
    return ACPMessage::error(request->id, ACPError::methodNotFound());
  }
  std::vector<ACPMessage> handled;
};

class ACPStdioServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_shared<ACPStdioServer>(transport, handler);
    // Notes how many messages had been handled when the end arrived, which shows whether it came
    // after the lines before it.
    server->onEOF = [this] { events.push_back("eof after " + std::to_string(handler->handled.size())); };
    server->start();
  }

  // Delivers lines as the reader thread would and lets the main actor run them.
  void receive(std::initializer_list<std::string> lines) {
    for (const auto& line : lines) transport->deliver(line);
    // Nothing is handled until here; deliver() only queues.
    mainActor.runUntilIdle();
  }

  // Declared first, so it exists before the server is made and is destroyed after it.
  platform::async::ScopedMainActor mainActor;
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
  std::shared_ptr<ACPStdioServer> server;
  std::vector<std::string> events;
};

TEST_F(ACPStdioServerTest, UndecodableLinesAreRefusedAndServingGoesOn) {
  // Three mebibytes inside a string that is never closed, so the line has to be refused as broken
  // JSON despite its size.
  const std::string big(3 * 1024 * 1024, 'x');
  const std::string invalidNull = R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})";
  // The reply gives back the id whenever it is a number or a string, even if the rest is wrong; an
  // object, false or no id at all becomes null. The 100000 nested brackets are balanced, yet they
  // must get the parse error. 9223372036854775808 is one more than a signed 64-bit integer holds
  // and must come back digit for digit.
  const struct {
    std::string line;
    std::string reply;
  } cases[] = {
      // Not JSON.
      {"hello", parseErrorLine},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"echo\",\"params\":\"" + big, parseErrorLine},
      {std::string(100000, '[') + std::string(100000, ']'), parseErrorLine},
      // JSON, but no request object.
      {R"([{"jsonrpc":"2.0","id":1,"method":"initialize"}])", invalidNull},
      {"5", invalidNull},
      {"\"text\"", invalidNull},
      {"null", invalidNull},
      {R"({"jsonrpc":"2.0"})", invalidNull},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"echo"})", invalidNull},
      {R"({"jsonrpc":"2.0","id":false,"method":"echo"})", invalidNull},
      {R"({"jsonrpc":"1.0","id":1,"method":"echo"})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"id":"r","method":"echo"})",
       R"({"jsonrpc":"2.0","id":"r","error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":9223372036854775808,"method":7})",
       R"({"jsonrpc":"2.0","id":9223372036854775808,"error":{"code":-32600,"message":"Invalid Request"}})"},
  };
  // One line at a time, so reply i belongs to case i.
  for (const auto& c : cases) receive({c.line});
  receive({R"({"jsonrpc":"2.0","id":2,"method":"echo","params":{"ok":true}})"});
  ASSERT_EQ(transport->sent.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(transport->sent[i], cases[i].reply) << cases[i].line.substr(0, 80);
  EXPECT_EQ(transport->sent.back(), R"({"jsonrpc":"2.0","id":2,"result":{"ok":true}})");
  // None of the refused lines reached the handler; the one message is the echo.
  EXPECT_EQ(handler->handled.size(), 1U);
}

TEST_F(ACPStdioServerTest, RepliesLeaveInTheOrderOfTheLines) {
  // Four lines but two replies: the second is a notification, and the third, with an id and no
  // method, is read as a response.
  receive({
      R"({"jsonrpc":"2.0","id":5,"method":"nope"})",
      R"({"jsonrpc":"2.0","method":"anything"})",
      R"({"jsonrpc":"2.0","id":9})",
      R"({"jsonrpc":"2.0","id":"a","method":"echo","params":[1]})",
  });
  EXPECT_EQ(transport->sent, (std::vector<std::string>{
                                 R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found"}})",
                                 R"({"jsonrpc":"2.0","id":"a","result":[1]})",
                             }));
  ASSERT_EQ(handler->handled.size(), 4U);
  EXPECT_EQ(handler->handled[1], ACPMessage::notification("anything"));
  EXPECT_EQ(handler->handled[2], ACPMessage::response(JSONValue::integer(9)));
}

TEST_F(ACPStdioServerTest, LinesAndEndOfInputRunOnTheMainActorInArrivalOrder) {
  std::thread reader([this] {
    transport->deliver(R"({"jsonrpc":"2.0","id":1,"method":"echo"})");
    transport->dropOversizedLine();
    transport->deliver(R"({"jsonrpc":"2.0","id":2,"method":"echo"})");
    transport->endInput();
  });
  // Joined first, so all four calls have returned and the checks below do not race with the
  // thread.
  reader.join();
  // Queued, not run on the reader thread.
  EXPECT_TRUE(handler->handled.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(transport->sent.empty());
  mainActor.runUntilIdle();
  // A line too long to take is answered in its place with the parse error.
  EXPECT_EQ(transport->sent,
            (std::vector<std::string>{R"({"jsonrpc":"2.0","id":1})", parseErrorLine, R"({"jsonrpc":"2.0","id":2})"}));
  // Two messages, not three: the oversized line is answered by the server without reaching the
  // handler.
  EXPECT_EQ(events, std::vector<std::string>{"eof after 2"});
}

TEST_F(ACPStdioServerTest, TheHandlersChannelIsTheServersSend) {
  // onSend was set by the server, so a message the handler starts by itself takes the same way out
  // as a reply.
  handler->onSend(ACPMessage::notification("session/update", JSONValue::parse(R"({"sessionId":"s"})")));
  mainActor.runUntilIdle();
  EXPECT_EQ(transport->sent,
            std::vector<std::string>{R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"s"}})"});
  EXPECT_EQ(transport->starts, 1);

  // The callbacks hold the server weakly: once it is gone they do nothing.
  server.reset();
  handler->onSend(ACPMessage::notification("session/update"));
  transport->deliver(R"({"jsonrpc":"2.0","id":1,"method":"echo"})");
  transport->endInput();
  mainActor.runUntilIdle();
  EXPECT_EQ(transport->sent.size(), 1U);
  EXPECT_TRUE(handler->handled.empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(ACPStdioServerTest, MessagesSentInABurstGoTogetherAfterTheQueuedJobsAndStopHandsOverTheRest) {
  const auto message = [](int n) { return ACPMessage::notification("n" + std::to_string(n)); };
  const auto line = [](int n) { return R"({"jsonrpc":"2.0","method":"n)" + std::to_string(n) + R"("})"; };
  server->send(message(1));  // nothing waits: at once
  server->send(message(2));
  server->send(message(3));
  // Only the first message has left; the other two wait for the main actor.
  EXPECT_EQ(transport->sent, std::vector<std::string>{line(1)});
  mainActor.runUntilIdle();
  EXPECT_EQ(transport->sent, (std::vector<std::string>{line(1), line(2), line(3)}));
  server->send(message(4));
  server->send(message(5));
  // The main actor does not run between the sends and the check, so stop() itself has to write out
  // what is still held.
  server->stop();
  EXPECT_EQ(transport->sent, (std::vector<std::string>{line(1), line(2), line(3), line(4), line(5)}));
  server->send(message(6));  // after the stop, at once
  EXPECT_EQ(transport->sent.back(), line(6));
}

TEST_F(ACPStdioServerTest, AfterStopLinesAndEndOfInputAreIgnored) {
  server->stop();
  EXPECT_EQ(transport->stops, 1);
  // All three callbacks are cleared, which is why the line delivered below goes nowhere.
  EXPECT_FALSE(transport->onMessage());
  EXPECT_FALSE(transport->onOversizedLine());
  EXPECT_FALSE(transport->onEOF());
  receive({R"({"jsonrpc":"2.0","id":1,"method":"echo"})"});
  EXPECT_TRUE(transport->sent.empty());
}

TEST_F(ACPStdioServerTest, OutputFailuresAreOneStandardErrorLineEach) {
  CapturedStandardError standardError;
  // Both replies fail, the parse error and the echo, and each must give its own line without
  // ending the service.
  transport->failWrites = true;
  receive({"hello", R"({"jsonrpc":"2.0","id":1,"method":"echo"})"});
  transport->failWrites = false;
  // A message without a JSON form is lost the same way.
  server->send(ACPMessage::response(JSONValue::integer(3), JSONValue::number(std::nan(""))));
  receive({R"({"jsonrpc":"2.0","id":4,"method":"echo"})"});
  EXPECT_EQ(standardError.text(),
            "ACP stdio write failed: Broken pipe\n"
            "ACP stdio write failed: Broken pipe\n"
            "ACP stdio write failed: JSON cannot express NaN or infinity\n");
  // Of the four messages only the last was written, which shows that the server goes on after each
  // failure.
  EXPECT_EQ(transport->sent, std::vector<std::string>{R"({"jsonrpc":"2.0","id":4})"});
}

TEST_F(ACPStdioServerTest, AHandlerFailureStillAnswersTheRequest) {
  // The second request shows that the exception did not leave the queue: id 8 gets the internal
  // error and id 9 is served as usual.
  receive({R"({"jsonrpc":"2.0","id":8,"method":"boom"})", R"({"jsonrpc":"2.0","id":9,"method":"echo"})"});
  EXPECT_EQ(transport->sent, (std::vector<std::string>{
                                 R"({"jsonrpc":"2.0","id":8,"error":{"code":-32603,"message":"Internal error"}})",
                                 R"({"jsonrpc":"2.0","id":9})",
                             }));
}

// The real transport over pipes, observed so that the test knows when the reader has handed over
// end of input (after every line).
class ObservedStdioTransport final : public ACPTransport {
 public:
  ObservedStdioTransport(int input, int output) : inner_(input, output) {}
  MessageCallback onMessage() const override { return inner_.onMessage(); }
  void setOnMessage(MessageCallback callback) override { inner_.setOnMessage(std::move(callback)); }
  OversizedLineCallback onOversizedLine() const override { return inner_.onOversizedLine(); }
  void setOnOversizedLine(OversizedLineCallback callback) override { inner_.setOnOversizedLine(std::move(callback)); }
  EOFCallback onEOF() const override { return inner_.onEOF(); }
  void setOnEOF(EOFCallback callback) override {
    // The server's callback runs before the flag is set, so once waitForEOF() returns the end of
    // input is already queued on the main actor. The wrapper is installed even for an empty
    // callback, hence the check.
    inner_.setOnEOF([this, callback = std::move(callback)] {
      if (callback) callback();
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  void start() override { inner_.start(); }
  void send(std::string_view bytes) override { inner_.send(bytes); }
  void flush() override { inner_.flush(); }
  void stop() override { inner_.stop(); }

  // The time limit only guards against a hang.
  bool waitForEOF() {
    std::unique_lock lock(mutex_);
    // The predicate covers an end that came before the wait began. The flag can only be set after
    // setOnEOF() has been called, so the server must be started first.
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return ended_; });
  }

 private:
  provider_acp::StdioTransport inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  void closeEnd(int end) {
    // The exchange marks the end as closed, so a test may close it and the destructor will not
    // close the same number again, which might by then belong to another file.
    if (fds[end] >= 0) ::close(std::exchange(fds[end], -1));
  }
  void write(std::string_view bytes) const {
    // The whole text must be taken in one call; the short lines used here fit into the pipe's
    // buffer without a reader.
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  std::string readAll() {
    // As long as a write end is open, read would wait and never report the end. Closing it also
    // stops the transport's output, so flush the transport before calling this.
    closeEnd(1);
    std::string text;
    char buffer[4096];
    while (true) {
      const auto count = ::read(fds[0], buffer, sizeof buffer);
      if (count <= 0) break;
      text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
  }
};

TEST(ACPStdioServerOverPipesTest, ServesUntilEndOfInput) {
  platform::async::ScopedMainActor mainActor;
  Pipe input;
  Pipe output;
  // The transport reads the input pipe and writes the output pipe; the test holds the opposite
  // ends.
  auto transport = std::make_shared<ObservedStdioTransport>(input.fds[0], output.fds[1]);
  auto handler = std::make_shared<RecordingHandler>();
  auto server = std::make_shared<ACPStdioServer>(transport, handler);
  int eofs = 0;
  server->onEOF = [&] { ++eofs; };
  server->start();

  // The carriage return is dropped and the empty line gets no answer, so these five lines,
  // "partial" included, produce four replies.
  input.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"echo\",\"params\":\"a\"}\r\n\nhello\n");
  input.write("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"echo\"}\npartial");
  input.closeEnd(1);
  ASSERT_TRUE(transport->waitForEOF());
  // The order matters: after the end of input every line is queued, running the queue sends the
  // replies, and the flush puts them into the pipe before readAll() closes it.
  mainActor.runUntilIdle();
  transport->flush();
  EXPECT_EQ(eofs, 1);
  // The last line, without its line feed, is answered as well.
  EXPECT_EQ(output.readAll(), std::string(R"({"jsonrpc":"2.0","id":1,"result":"a"})") + "\n" + parseErrorLine + "\n" +
                                  R"({"jsonrpc":"2.0","id":2})" + "\n" + parseErrorLine + "\n");
}

TEST(ACPStdioServerOverPipesTest, AClosedOutputDoesNotStopReading) {
  // Without this, writing to a pipe nobody reads would kill the test process; ignored, the write
  // fails with EPIPE. The setting stays in force for the rest of the process.
  std::signal(SIGPIPE, SIG_IGN);  // as the server process does
  platform::async::ScopedMainActor mainActor;
  Pipe input;
  Pipe output;
  // With the read end gone, every write of the server fails from the very first.
  output.closeEnd(0);
  auto transport = std::make_shared<ObservedStdioTransport>(input.fds[0], output.fds[1]);
  auto handler = std::make_shared<RecordingHandler>();
  auto server = std::make_shared<ACPStdioServer>(transport, handler);
  server->start();

  CapturedStandardError standardError;
  input.write(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"echo\"}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"echo\"}\n");
  input.closeEnd(1);
  ASSERT_TRUE(transport->waitForEOF());
  mainActor.runUntilIdle();
  // Both requests were handled although neither answer could be delivered.
  EXPECT_EQ(handler->handled.size(), 2U);
  // Whether an answer was still queued when the first write failed depends on timing; every
  // message sent once the failure is known is one line on standard error.
  transport->flush();
  server->send(ACPMessage::notification("n", std::nullopt));
  server->send(ACPMessage::notification("n", std::nullopt));
  // Runs the queue because the second of two messages sent in a row may be held until then.
  mainActor.runUntilIdle();
  const std::string text = standardError.text();
  const std::string line = "ACP stdio write failed: Broken pipe\n";
  // The text must be whole copies of the one line: the length is checked here, then each piece is
  // compared below. At least two copies are due, one for each message sent after the flush.
  ASSERT_EQ(text.size() % line.size(), 0U) << text;
  EXPECT_GE(text.size() / line.size(), 2U) << text;
  for (std::size_t offset = 0; offset < text.size(); offset += line.size()) EXPECT_EQ(text.substr(offset, line.size()), line);
}

}  // namespace
}  // namespace kivo::plugin_acp
