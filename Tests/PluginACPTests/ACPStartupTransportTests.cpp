// The transport of the server's start: "initialize" answered before the server exists, every other
// line held in order until the server starts it, and the client's file-system flags handed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginACP/ACPStartupTransport.hpp"

namespace kivo::plugin_acp {
namespace {

// The wrapped channel: the test plays the reading thread; sent lines are recorded.
class ScriptedChannel final : public provider_acp::ACPTransport {
 public:
  MessageCallback onMessage() const override { return onMessage_; }
  void setOnMessage(MessageCallback callback) override { onMessage_ = std::move(callback); }
  EOFCallback onEOF() const override { return onEOF_; }
  void setOnEOF(EOFCallback callback) override { onEOF_ = std::move(callback); }
  OversizedLineCallback onOversizedLine() const override { return onOversizedLine_; }
  void setOnOversizedLine(OversizedLineCallback callback) override { onOversizedLine_ = std::move(callback); }
  // Only counts; no thread is started, so lines arrive solely through read().
  void start() override { ++starts; }
  void stop() override {}
  // Stored as a copy, because the view need not outlive the call.
  void send(std::string_view bytes) override { sent.emplace_back(bytes); }

  // Calls the callback without checking it, so one must have been set, or std::function throws. In
  // these tests begin() comes before the first read.
  void read(const std::string& line) const { onMessage_(line); }
  void readOversizedLine() const { onOversizedLine_(); }
  void end() const { onEOF_(); }

  std::vector<std::string> sent;
  int starts = 0;

 private:
  MessageCallback onMessage_;
  EOFCallback onEOF_;
  OversizedLineCallback onOversizedLine_;
};

// `files` changes readTextFile alone; writeTextFile stays true. That one flag is how the tests
// tell which initialize was remembered.
std::string initialize(int id, bool files) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"initialize","params":{"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":)" +
         (files ? "true" : "false") + R"(,"writeTextFile":true}}}})";
}

std::string sessionNew(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"session/new","params":{"cwd":"/w"}})";
}

TEST(ACPStartupTransport, AnswersLeadingInitializeAndHandsEverythingElseOverInOrder) {
  auto channel = std::make_shared<ScriptedChannel>();
  ACPStartupTransport transport(channel, ACPConfig::defaultConfig());
  // Starts the wrapped channel at once, before the server has set its callbacks; start() later
  // only hands over what was held meanwhile.
  transport.begin();
  EXPECT_EQ(channel->starts, 1);
  EXPECT_FALSE(transport.answeredFileSystem());

  channel->read(initialize(1, false));
  channel->read(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{}})");  // refused, flags kept
  channel->read(initialize(3, true));
  // All three lines were answered on the spot, the second with -32602 because its params lack the
  // protocol version.
  ASSERT_EQ(channel->sent.size(), 3u);
  EXPECT_NE(channel->sent[0].find(R"("id":1,"result":{)"), std::string::npos) << channel->sent[0];
  EXPECT_NE(channel->sent[0].find(R"("agentInfo":{"name":"kivo-acp")"), std::string::npos) << channel->sent[0];
  EXPECT_NE(channel->sent[1].find(R"("code":-32602)"), std::string::npos) << channel->sent[1];
  // There are two levels: whether an initialize was answered at all, and inside it the flags the
  // client sent. The third line's true has replaced the first line's false.
  ASSERT_TRUE(transport.answeredFileSystem());
  EXPECT_EQ(transport.answeredFileSystem()->value().readTextFile, true);

  // From the first other line on, everything waits for the server, initialize included.
  channel->read("not json");
  channel->read(sessionNew(4));
  channel->read(initialize(5, false));
  channel->readOversizedLine();
  channel->end();
  // Still three: the initialize with id 5 came after another line and so was held like the rest.
  EXPECT_EQ(channel->sent.size(), 3u);

  std::vector<std::string> taken;
  // The callbacks are set before start(), since start() delivers the held lines through them.
  transport.setOnMessage([&](std::string line) { taken.push_back(std::move(line)); });
  transport.setOnOversizedLine([&] { taken.emplace_back("<oversized>"); });
  transport.setOnEOF([&] { taken.emplace_back("<end>"); });
  transport.start();
  // The oversized line and the end of input are held in the same queue as the lines, so they keep
  // their places.
  EXPECT_EQ(taken, (std::vector<std::string>{"not json", sessionNew(4), initialize(5, false), "<oversized>", "<end>"}));
  EXPECT_TRUE(transport.answeredFileSystem()->value().readTextFile);  // the server answers the later one

  channel->read(initialize(6, true));  // passed through once started
  EXPECT_EQ(taken.back(), initialize(6, true));
  transport.send("out");
  // What the server sends goes straight to the wrapped channel.
  EXPECT_EQ(channel->sent.back(), "out");
}

TEST(ACPStartupTransport, WithoutAnEarlyInitializeNothingIsAnsweredOrDeclared) {
  auto channel = std::make_shared<ScriptedChannel>();
  ACPStartupTransport transport(channel, ACPConfig::defaultConfig());
  transport.begin();
  // The first line is no initialize, which ends the early answering at once; the initialize after
  // it is left to the server.
  channel->read(sessionNew(1));
  channel->read(initialize(2, true));
  std::vector<std::string> taken;
  transport.setOnMessage([&](std::string line) { taken.push_back(std::move(line)); });
  transport.start();
  EXPECT_TRUE(channel->sent.empty());
  // With nothing answered early there are no flags to hand over, and the server learns them from
  // the initialize it receives itself.
  EXPECT_FALSE(transport.answeredFileSystem());
  EXPECT_EQ(taken, (std::vector<std::string>{sessionNew(1), initialize(2, true)}));
}

}  // namespace
}  // namespace kivo::plugin_acp
