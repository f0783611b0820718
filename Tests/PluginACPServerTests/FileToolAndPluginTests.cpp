// The client-backed file tools, the workspace check, the streaming bridge's counting and the
// plugin's start-up rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "PluginACP/ACPFileClient.hpp"
#include "PluginACP/ACPFileTools.hpp"
#include "PluginACP/ACPProtocolHandler.hpp"
#include "PluginACP/ACPStreamingBridge.hpp"
#include "ProviderSettingView/DefaultSettingViewProviding.hpp"
#include "ServerHarness.hpp"
#include "Support/AgentToolCalls.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_acp::testing {
namespace {

namespace fs = std::filesystem;
using kit_agent_tool::ToolArgument;
using kit_agent_tool::ToolArgumentDictionary;
using kit_agent_tool::ToolCallResult;

ToolArgumentDictionary arguments(const Json& object) { return kivo::test::toolArguments(object); }

// A server whose client declared both file operations, with a session in `cwd`.
struct FileServer {
  ServerHarness server;
  std::string session;
  UUID conversation;

  explicit FileServer(const std::string& cwd = "/work/proj") {
    server.initialize(true);
    session = server.newSession(cwd);
    conversation = server.conversationFor(session);
  }

  std::shared_ptr<const kit_agent_tool::SuperAgentTool> tool(const std::string& name) {
    return server.tools->tool(name);
  }
  // Starts the tool for the session's conversation; the result is read once the client answered.
  platform::async::TaskHandle<ToolCallResult> run(const std::string& name, const Json& args,
                                                  std::optional<UUID> conversationID = std::nullopt) {
    auto handle = platform::async::spawn(tool(name)->executeWithContext(
        kit_agent_tool::ToolExecutionContext{.jobID = "job", .conversationID = conversationID.value_or(conversation)},
        arguments(args)));
    server.idle();
    return handle;
  }
  static std::string failure(const platform::async::TaskHandle<ToolCallResult>& handle) {
    if (!handle.isFinished()) return "still running";
    try {
      (void)handle.result();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "no failure";
  }
};

TEST(FileTools, ReadGoesThroughTheClientWithClampedLineAndLimit) {
  FileServer files;
  struct Case {
    Json args;
    Json sent;
  };
  const std::vector<Case> cases{
      {{{"path", "/work/proj/src/a.swift"}}, {{"path", "/work/proj/src/a.swift"}}},
      {{{"path", "/work/proj/./src/../a.txt"}, {"line", 0}, {"limit", 0}},
       {{"path", "/work/proj/a.txt"}, {"line", 1}, {"limit", 1}}},
      {{{"path", "/work/proj"}, {"line", 5000000}, {"limit", 20000}},
       {{"path", "/work/proj"}, {"line", 1000000}, {"limit", 10000}}},
      {{{"path", "/work/proj/a"}, {"line", "12"}, {"limit", "many"}}, {{"path", "/work/proj/a"}, {"line", 12}}},
  };
  for (const auto& c : cases) {
    auto handle = files.run("read_file", c.args);
    const auto requests = withMethod(files.server.take(), "fs/read_text_file");
    ASSERT_EQ(requests.size(), 1u) << c.args;
    Json expected = c.sent;
    expected["sessionId"] = files.session;
    EXPECT_EQ(requests[0]["params"], expected);
    files.server.answer(requests[0]["id"], {{"content", "line one\n"}});
    ASSERT_TRUE(handle.isFinished());
    EXPECT_EQ(handle.result().content, "line one\n");
    EXPECT_FALSE(handle.result().isError);
  }
}

TEST(FileTools, PathsOutsideTheWorkspaceSendNothing) {
  const fs::path root = kivo::test::makeTempDirectory("workspace");
  const fs::path proj = root / "proj";
  fs::create_directories(proj);
  fs::create_directories(root / "secret");
  fs::create_symlink(root / "secret", proj / "escape");
  fs::create_symlink("../proj", proj / "self");  // a link that stays inside
  FileServer files(proj.string());
  const std::string p = proj.string();
  const std::string r = root.string();
  struct Case {
    std::string path;
    std::string failure;
  };
  const std::vector<Case> cases{
      {r + "/projects/a.txt", "Path is outside the session workspace (" + p + "): " + r + "/projects/a.txt"},
      {p + "/../other/a.txt", "Path is outside the session workspace (" + p + "): " + r + "/other/a.txt"},
      {p + "/escape/key", "Path is outside the session workspace (" + p + "): " + p + "/escape/key"},
      {"relative/a.txt", "Path must be absolute: relative/a.txt"},
      {"", "Path must be absolute: "},
      {"~/a.txt", "Path is outside the session workspace (" + p + "): " + std::string(std::getenv("HOME")) + "/a.txt"},
  };
  for (const auto& c : cases) {
    auto handle = files.run("read_file", {{"path", c.path}});
    EXPECT_TRUE(files.server.take().empty()) << c.path;
    EXPECT_EQ(FileServer::failure(handle), c.failure);
  }
  auto inside = files.run("read_file", {{"path", p + "/self/a.txt"}});
  EXPECT_EQ(withMethod(files.server.take(), "fs/read_text_file").size(), 1u) << FileServer::failure(inside);
}

TEST(FileTools, NamesCompareAsBytes) {
  // A name that is only canonically equivalent to the workspace's is another folder.
  const fs::path root = kivo::test::makeTempDirectory("workspace");
  const std::string r = root.string();
  fs::create_directories(root / "caf\xC3\xA9");
  FileServer accented((root / "caf\xC3\xA9").string());
  auto decomposed = accented.run("read_file", {{"path", r + "/cafe\xCC\x81/a.txt"}});
  EXPECT_TRUE(accented.server.take().empty());
  EXPECT_NE(FileServer::failure(decomposed).find("outside the session workspace"), std::string::npos);
}

TEST(FileTools, WriteReportsCharactersAndThePathAsGiven) {
  FileServer files("/w");
  auto handle = files.run("write_file", {{"path", "/w/./a.txt"}, {"content", "he\xCC\x81llo"}});
  const auto requests = withMethod(files.server.take(), "fs/write_text_file");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["params"],
            (Json{{"sessionId", files.session}, {"path", "/w/a.txt"}, {"content", "he\xCC\x81llo"}}));
  files.server.send(Json{{"jsonrpc", "2.0"}, {"id", requests[0]["id"]}});  // a response without a result
  ASSERT_TRUE(handle.isFinished());
  EXPECT_EQ(handle.result().content, "Wrote 5 characters to /w/./a.txt");
}

TEST(FileTools, FailuresOfTheCallAndOfTheAnswer) {
  FileServer files;
  EXPECT_EQ(FileServer::failure(files.run("read_file", {{"path", 3}})), "Missing required argument: path");
  EXPECT_EQ(FileServer::failure(files.run("write_file", {{"path", "/work/proj/a"}})),
            "Missing required argument: content");
  EXPECT_EQ(FileServer::failure(files.run("read_file", {{"path", "/work/proj/a"}}, UUID::random())),
            "Unknown session: <no session for conversation>");
  EXPECT_TRUE(files.server.take().empty());

  auto unreadable = files.run("read_file", {{"path", "/work/proj/a"}});
  files.server.answer(withMethod(files.server.take(), "fs/read_text_file").at(0)["id"], {{"text", "x"}});
  EXPECT_EQ(FileServer::failure(unreadable), "Client returned an invalid response");

  auto refused = files.run("read_file", {{"path", "/work/proj/a"}});
  const auto id = withMethod(files.server.take(), "fs/read_text_file").at(0)["id"];
  files.server.send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", "denied"}}}});
  EXPECT_EQ(FileServer::failure(refused), "ACP request failed (-32000): denied");

  // A later initialize without the file flags leaves the tools registered but refusing.
  files.server.request(9, "initialize", {{"protocolVersion", 1}, {"clientCapabilities", Json::object()}});
  files.server.take();
  EXPECT_EQ(FileServer::failure(files.run("read_file", {{"path", "/work/proj/a"}})),
            "Client does not support fs/read_text_file");
  EXPECT_TRUE(files.server.take().empty());
}

TEST(FileTools, ToolsDescribeThemselves) {
  FileServer files;
  const auto read = files.tool("read_file");
  const auto write = files.tool("write_file");
  EXPECT_EQ(read->executionCapability(), kit_agent_tool::ToolExecutionCapability::parallelReadOnly);
  EXPECT_EQ(write->executionCapability(), kit_agent_tool::ToolExecutionCapability::serialSideEffect);
  EXPECT_EQ(read->riskLevel({}), kit_agent_tool::CommandRiskLevel::low);
  EXPECT_EQ(write->riskLevel({}), kit_agent_tool::CommandRiskLevel::medium);
  EXPECT_EQ(read->displaySummary(arguments({{"path", "/a/b/c.txt"}})), "读取 c.txt");
  EXPECT_EQ(read->displaySummary({}), "读取文件");
  EXPECT_EQ(write->displaySummary(arguments({{"path", "/a/b/"}})), "写入 b");
  EXPECT_EQ(read->inputSchema()["required"], Json::array({"path"}));
  EXPECT_EQ(write->inputSchema()["required"], Json::array({"path", "content"}));
  EXPECT_EQ(read->inputSchema()["properties"]["limit"]["maximum"], 10000);
}

TEST(Plugin, FileToolsAreRegisteredOnceWhenBothFlagsAreDeclaredAndRemovedWithTheServer) {
  ServerHarness server;
  server.request(1, "initialize", {{"protocolVersion", 1}, {"clientCapabilities", {{"fs", {{"readTextFile", true}}}}}});
  EXPECT_TRUE(server.plugin->registeredFileTools().empty());
  EXPECT_EQ(server.tools->tool("read_file"), nullptr);
  server.initialize(true);
  server.initialize(true);
  ASSERT_EQ(server.plugin->registeredFileTools().size(), 2u);
  EXPECT_EQ(server.tools->tool("read_file"), server.plugin->registeredFileTools()[0]);
  EXPECT_EQ(server.tools->tool("write_file"), server.plugin->registeredFileTools()[1]);

  server.plugin->stopACPServer();
  EXPECT_TRUE(server.plugin->registeredFileTools().empty());
  EXPECT_EQ(server.tools->tool("read_file"), nullptr);
  EXPECT_EQ(server.tools->tool("write_file"), nullptr);
  EXPECT_FALSE(server.transport->started);
}

TEST(Plugin, ARunningServerDoesNotKeepTheKernelAlive) {
  platform::async::ScopedMainActor main;
  std::weak_ptr<kernel_core::KernelCoreContainer> released;
  {
    auto kernel = std::make_shared<kernel_core::KernelCoreContainer>();
    kernel->registerProvider<provider_conversation::ConversationManaging>(
        std::make_shared<provider_conversation::DefaultConversationManager>());
    kernel->registerProvider<provider_agent_loop::AgentLoopProviding>(std::make_shared<ScriptedAgentLoop>());
    kernel->registerProvider<provider_message::MessageManaging>(
        std::make_shared<provider_message::DefaultMessageManager>());
    auto plugin = std::make_shared<PluginACP>();
    kernel->start({plugin});
    plugin->startACPServer(std::make_shared<MemoryTransport>());
    released = kernel;
  }
  main.runUntilIdle();
  EXPECT_TRUE(released.expired());
}

TEST(Plugin, ShutdownTakesTheSettingsEntryBackAndTheNextBootAddsItOnce) {
  platform::async::ScopedMainActor main;
  kernel_core::KernelCoreContainer kernel;
  const auto settings = std::make_shared<provider_setting_view::DefaultSettingViewProviding>();
  kernel.registerProvider<provider_setting_view::SettingViewProviding>(settings);
  const auto entries = [&] {
    return std::ranges::count_if(settings->entries(), [](const auto& entry) { return entry.id == PluginACP::settingsEntryID; });
  };
  const auto plugin = std::make_shared<PluginACP>();
  plugin->onBoot(kernel);
  EXPECT_EQ(entries(), 1);
  plugin->onShutdown(kernel);
  EXPECT_EQ(entries(), 0);
  plugin->onBoot(kernel);
  EXPECT_EQ(entries(), 1);
}

TEST(Plugin, StartNeedsABootedKernelAndTheThreeServicesInOrder) {
  platform::async::ScopedMainActor main;
  PluginACP unbooted;
  try {
    unbooted.startACPServer(std::make_shared<MemoryTransport>());
    FAIL();
  } catch (const PluginACP::ACPPluginError& error) {
    EXPECT_STREQ(error.what(), "ACP plugin not booted: call startACPServer after the kernel has booted");
  }

  struct Case {
    bool conversations, agentLoop, messages;
    std::string missing;
  };
  for (const auto& c : {Case{false, false, false, "ConversationManaging"},
                        Case{true, false, false, "AgentLoopProviding"}, Case{true, true, false, "MessageManaging"}}) {
    auto kernel = std::make_shared<kernel_core::KernelCoreContainer>();
    if (c.conversations) {
      kernel->registerProvider<provider_conversation::ConversationManaging>(
          std::make_shared<provider_conversation::DefaultConversationManager>());
    }
    if (c.agentLoop)
      kernel->registerProvider<provider_agent_loop::AgentLoopProviding>(std::make_shared<ScriptedAgentLoop>());
    if (c.messages)
      kernel->registerProvider<provider_message::MessageManaging>(
          std::make_shared<provider_message::DefaultMessageManager>());
    auto plugin = std::make_shared<PluginACP>();
    kernel->start({plugin});
    try {
      plugin->startACPServer(std::make_shared<MemoryTransport>());
      FAIL() << c.missing;
    } catch (const PluginACP::ACPPluginError& error) {
      EXPECT_EQ(error.what(), "ACP plugin requires provider: " + c.missing);
    }
    EXPECT_EQ(plugin->server(), nullptr);
  }
}

TEST(Plugin, EndOfInputReachesTheOwnersHandlerOnTheMainActor) {
  ServerHarness server;
  bool ended = false;
  server.plugin->onEOF = [&] {
    EXPECT_TRUE(platform::async::MainActor::isCurrent());
    ended = true;
  };
  server.transport->endInput();
  EXPECT_FALSE(ended);
  server.idle();
  EXPECT_TRUE(ended);
  EXPECT_EQ(server.plugin->metadata().name, "ACP");
  EXPECT_EQ(server.plugin->order(), 250);
}

// A streaming service whose row the test sets by hand.
class ManualStream final : public ACPStreamObserving {
 public:
  std::shared_ptr<ACPStreamObserverHandle> observe(Observer observer) override {
    observer_ = std::move(observer);
    return nullptr;
  }
  std::optional<provider_message_streaming::MessageStreamingTail> streamingTail(UUID, std::size_t contentFrom,
                                                                                std::size_t reasoningFrom) override {
    if (!content) return std::nullopt;
    return provider_message_streaming::tailOf(
        provider_message::Message{.id = id, .content = *content, .reasoningContent = reasoning}, contentFrom,
        reasoningFrom);
  }
  void change() { observer_(conversation); }

  UUID conversation = UUID::random();
  std::optional<std::string> content;
  std::string reasoning;
  UUID id = UUID::random();

 private:
  Observer observer_;
};

TEST(StreamingBridge, DeliversOnlyGrowthOfTheCurrentRow) {
  auto stream = std::make_shared<ManualStream>();
  auto bridge = ACPStreamingBridge::make(stream);
  std::vector<std::string> deltas;
  std::vector<std::string> thoughts;
  int progress = 0;
  bridge->onDelta = [&](const UUID&, const std::string& delta) { deltas.push_back(delta); };
  bridge->onThoughtDelta = [&](const UUID&, const std::string& delta) { thoughts.push_back(delta); };
  bridge->onProgress = [&](const UUID&) { ++progress; };

  stream->change();  // no row yet: progress only
  stream->id = UUID::random();
  // (reasoning, text) as the row grows: reasoning first, then the answer; a shrunk part stays quiet.
  const std::vector<std::pair<const char*, const char*>> steps = {
      {"th", ""},         {"think", ""}, {"think", "abc"}, {"think", "abcde"},
      {"think", "abcde"}, {"t", "uvwx"}, {"t", "uvwxyz"}};
  for (const auto& [reasoning, content] : steps) {
    stream->reasoning = reasoning;
    stream->content = content;
    stream->change();
  }
  EXPECT_EQ(thoughts, (std::vector<std::string>{"th", "ink"}));
  EXPECT_EQ(deltas, (std::vector<std::string>{"abc", "de", "z"}));
  EXPECT_TRUE(bridge->deliveredText(stream->conversation));
  stream->id = UUID::random();  // a new row starts from its beginning
  stream->reasoning = "r";
  stream->content = "no";
  stream->change();
  bridge->forget(stream->conversation);
  EXPECT_FALSE(bridge->deliveredText(stream->conversation));
  stream->change();
  EXPECT_EQ(deltas, (std::vector<std::string>{"abc", "de", "z", "no", "no"}));
  EXPECT_EQ(thoughts, (std::vector<std::string>{"th", "ink", "r", "r"}));
  EXPECT_EQ(progress, 10);
}

}  // namespace
}  // namespace kivo::plugin_acp::testing
