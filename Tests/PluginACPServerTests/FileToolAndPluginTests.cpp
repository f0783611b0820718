// The client-backed file tools, the workspace check, the streaming bridge's counting and the
// plugin's start-up rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "BuiltInFileTools/EditFileTool.hpp"
#include "BuiltInFileTools/FileReadWriteTools.hpp"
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
  // The one request of `method` the server has sent since the last look, answered with `result`.
  Json answerNext(const std::string& method, const Json& result) {
    const auto requests = withMethod(server.take(), method);
    if (requests.size() != 1) throw std::runtime_error(std::to_string(requests.size()) + " requests of " + method);
    server.answer(requests[0]["id"], result);
    return requests[0]["params"];
  }
  // The same, answered with the client's error.
  Json refuseNext(const std::string& method) {
    const auto requests = withMethod(server.take(), method);
    if (requests.size() != 1) throw std::runtime_error(std::to_string(requests.size()) + " requests of " + method);
    server.send(Json{{"jsonrpc", "2.0"},
                     {"id", requests[0]["id"]},
                     {"error", {{"code", -32002}, {"message", "Resource not found"}}}});
    return requests[0]["params"];
  }
  // Reads `path` through the editor, which answers `content`.
  void readAs(const std::string& path, const std::string& content, const Json& window = Json::object()) {
    Json args = window;
    args["path"] = path;
    auto handle = run("read_file", args);
    answerNext("fs/read_text_file", {{"content", content}});
    if (!handle.isFinished() || handle.result().content != content) throw std::runtime_error("read failed");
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
      // Relative paths start in the session's working directory, as the built-in tools' do.
      {{{"path", "notes.txt"}}, {{"path", "/work/proj/notes.txt"}}},
      {{{"path", "./src/../a.txt"}}, {{"path", "/work/proj/a.txt"}}},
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
      {"../other/a.txt", "Path is outside the session workspace (" + p + "): " + r + "/other/a.txt"},
      {"escape/key", "Path is outside the session workspace (" + p + "): " + p + "/escape/key"},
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

TEST(FileTools, AWorkingDirectoryThatIsAFileHasNothingBelowIt) {
  const fs::path root = kivo::test::makeTempDirectory("workspace");
  std::ofstream(root / "single.txt") << "one file\n";
  const std::string file = (root / "single.txt").string();
  FileServer files(file);
  for (const std::string& path : std::vector<std::string>{"notes.txt", file + "/notes.txt", ".env"}) {
    auto handle = files.run("read_file", {{"path", path}});
    EXPECT_TRUE(files.server.take().empty()) << path;
    EXPECT_EQ(FileServer::failure(handle), "The working directory '" + file + "' is not a directory") << path;
    EXPECT_EQ(files.tool("read_file")->riskLevelInProject(arguments({{"path", path}}), file),
              kit_agent_tool::CommandRiskLevel::low)
        << path;
  }
  auto itself = files.run("read_file", {{"path", file}});
  EXPECT_EQ(files.answerNext("fs/read_text_file", {{"content", "one file\n"}})["path"], file);
  EXPECT_EQ(FileServer::failure(itself), "no failure");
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

// Inside the project the risk is the built-in tools'; a call that leaves it is refused by the run,
// so it is not asked for.
TEST(FileTools, RiskIsTheBuiltInToolsInsideTheProjectAndNothingIsAskedOutsideIt) {
  const fs::path root = kivo::test::makeTempDirectory("workspace");
  const fs::path proj = root / "proj";
  fs::create_directories(proj / "src");
  fs::create_directories(root / "secret");
  fs::create_symlink(root / "secret", proj / "escape");
  FileServer files(proj.string());
  const std::string p = proj.string();
  const auto builtIn = std::map<std::string, std::shared_ptr<const kit_agent_tool::SuperAgentTool>>{
      {"read_file", std::make_shared<built_in_file_tools::ReadFileTool>()},
      {"write_file", std::make_shared<built_in_file_tools::WriteFileTool>()},
      {"edit_file", std::make_shared<built_in_file_tools::EditFileTool>()}};
  using kit_agent_tool::CommandRiskLevel;
  struct Case {
    std::string tool;
    Json args;
    CommandRiskLevel risk;
    bool outside = false;  // the built-in tool asks; the run of this one refuses
  };
  const std::vector<Case> cases{
      {"read_file", {{"path", p + "/src/a.cpp"}}, CommandRiskLevel::low},
      {"read_file", {{"path", "src/a.cpp"}}, CommandRiskLevel::low},
      {"read_file", {{"path", p + "/.env"}}, CommandRiskLevel::high},
      {"read_file", {{"path", ".env"}}, CommandRiskLevel::high},
      {"read_file", {{"path", p + "/config/.ENV.local"}}, CommandRiskLevel::high},
      {"read_file", {{"path", p + "/escape/key"}}, CommandRiskLevel::low, true},
      {"read_file", {{"path", "/etc/passwd"}}, CommandRiskLevel::low, true},
      {"read_file", {{"path", p + "/../secret/key"}}, CommandRiskLevel::low, true},
      {"read_file", {{"path", 7}}, CommandRiskLevel::low},
      {"write_file", {{"path", p + "/notes.txt"}, {"content", "x"}}, CommandRiskLevel::medium},
      {"write_file", {{"path", p + "/.env"}, {"content", "x"}}, CommandRiskLevel::high},
      {"write_file", {{"path", p + "/.ssh/authorized_keys"}, {"content", "x"}}, CommandRiskLevel::high},
      {"write_file", {{"path", p + "/id_ed25519"}, {"content", "x"}}, CommandRiskLevel::high},
      {"write_file", {{"path", "~/.bashrc"}, {"content", "x"}}, CommandRiskLevel::medium, true},
      {"edit_file", {{"file_path", p + "/src/a.cpp"}, {"old_string", "a"}, {"new_string", "b"}}, CommandRiskLevel::high},
      {"edit_file", {{"file_path", p + "/.env"}, {"old_string", "a"}, {"new_string", "b"}}, CommandRiskLevel::high},
  };
  for (const auto& c : cases) {
    const auto tool = files.tool(c.tool);
    ASSERT_NE(tool, nullptr) << c.tool;
    EXPECT_TRUE(tool->riskDependsOnProject()) << c.tool;
    const auto args = arguments(c.args);
    EXPECT_EQ(tool->riskLevelInProject(args, p), c.risk) << c.tool << " " << c.args;
    if (c.outside) {
      EXPECT_EQ(builtIn.at(c.tool)->riskLevelInProject(args, p), CommandRiskLevel::high) << c.tool << " " << c.args;
      continue;
    }
    EXPECT_EQ(tool->riskLevelInProject(args, p), builtIn.at(c.tool)->riskLevelInProject(args, p))
        << c.tool << " " << c.args;
    EXPECT_EQ(tool->approvalReason(args, p), builtIn.at(c.tool)->approvalReason(args, p)) << c.tool << " " << c.args;
  }
  // Without a project nothing stays inside one.
  EXPECT_EQ(files.tool("read_file")->riskLevelInProject(arguments({{"path", p + "/src/a.cpp"}}), std::nullopt),
            CommandRiskLevel::high);
}

TEST(FileTools, AWriteOverAChangeMadeSinceTheReadIsRefused) {
  FileServer files;
  const std::string path = "/work/proj/a.txt";
  files.readAs(path, "the model saw this\n");
  auto stale = files.run("write_file", {{"path", path}, {"content", "the model's text\n"}});
  // The editor is asked for the file's text again just before the write.
  EXPECT_EQ(files.answerNext("fs/read_text_file", {{"content", "the user's line\n"}}),
            (Json{{"sessionId", files.session}, {"path", path}}));
  EXPECT_TRUE(withMethod(files.server.take(), "fs/write_text_file").empty());
  EXPECT_NE(FileServer::failure(stale).find("File was modified externally after it was last read"), std::string::npos)
      << FileServer::failure(stale);

  // Read again, it is written; what it wrote is what the conversation now knows of the file.
  files.readAs(path, "the user's line\n");
  // (the editor's text before the write, the text written)
  for (const auto& [before, content] : {std::pair{"the user's line\n", "first write\n"},
                                        std::pair{"first write\n", "second write\n"}}) {
    auto write = files.run("write_file", {{"path", path}, {"content", content}});
    files.answerNext("fs/read_text_file", {{"content", before}});
    EXPECT_EQ(files.answerNext("fs/write_text_file", Json::object())["content"], content);
    ASSERT_TRUE(write.isFinished());
    EXPECT_EQ(FileServer::failure(write), "no failure");
  }
  // The same file by another spelling shares the record, a relative one too.
  for (const char* spelling : {"/work/proj/./b/../a.txt", "a.txt"}) {
    auto respelled = files.run("write_file", {{"path", spelling}, {"content", "x"}});
    EXPECT_EQ(files.answerNext("fs/read_text_file", {{"content", "changed"}})["path"], path);
    EXPECT_NE(FileServer::failure(respelled).find("modified externally"), std::string::npos) << spelling;
  }
}

TEST(FileTools, TheGuardReadsTheWindowThatWasRead) {
  FileServer files;
  const std::string path = "/work/proj/long.txt";
  files.readAs(path, "line 3\nline 4\n", {{"line", 3}, {"limit", 2}});
  auto write = files.run("write_file", {{"path", path}, {"content", "new\n"}});
  EXPECT_EQ(files.answerNext("fs/read_text_file", {{"content", "line 3\nline 4\n"}}),
            (Json{{"sessionId", files.session}, {"path", path}, {"line", 3}, {"limit", 2}}));
  files.answerNext("fs/write_text_file", Json::object());
  EXPECT_EQ(FileServer::failure(write), "no failure");
}

TEST(FileTools, AFileNeverReadOrSinceGoneIsWrittenWithoutTheGuard) {
  const fs::path proj = kivo::test::makeTempDirectory("workspace");
  std::ofstream(proj / "kept.txt") << "on disk\n";
  FileServer files(proj.string());
  // Never read: written at once.
  auto fresh = files.run("write_file", {{"path", (proj / "new.txt").string()}, {"content", "x"}});
  files.answerNext("fs/write_text_file", Json::object());
  EXPECT_EQ(FileServer::failure(fresh), "no failure");

  // Read, then gone from the editor and the disk: nothing to overwrite.
  files.readAs((proj / "gone.txt").string(), "was here\n");
  auto gone = files.run("write_file", {{"path", (proj / "gone.txt").string()}, {"content", "back\n"}});
  files.refuseNext("fs/read_text_file");
  files.answerNext("fs/write_text_file", Json::object());
  EXPECT_EQ(FileServer::failure(gone), "no failure");

  // Read, then unreadable for the editor while the file is still on disk: the editor's error stands.
  files.readAs((proj / "kept.txt").string(), "on disk\n");
  auto kept = files.run("write_file", {{"path", (proj / "kept.txt").string()}, {"content", "over\n"}});
  files.refuseNext("fs/read_text_file");
  EXPECT_TRUE(withMethod(files.server.take(), "fs/write_text_file").empty());
  EXPECT_EQ(FileServer::failure(kept), "ACP request failed (-32002): Resource not found");
}

TEST(FileTools, EditAppliesToTheEditorsTextAndWritesItBack) {
  const fs::path proj = kivo::test::makeTempDirectory("workspace");
  std::ofstream(proj / "a.txt") << "saved line\n";  // what the disk holds behind the unsaved buffer
  FileServer files(proj.string());
  ASSERT_NE(files.tool("edit_file"), nullptr);
  const std::string path = (proj / "a.txt").string();
  files.readAs(path, "unsaved line\nsecond\n");
  auto edit = files.run("edit_file", {{"file_path", path}, {"old_string", "unsaved"}, {"new_string", "edited"}});
  EXPECT_EQ(files.answerNext("fs/read_text_file", {{"content", "unsaved line\nsecond\n"}}),
            (Json{{"sessionId", files.session}, {"path", path}}));
  EXPECT_EQ(files.answerNext("fs/write_text_file", Json::object()),
            (Json{{"sessionId", files.session}, {"path", path}, {"content", "edited line\nsecond\n"}}));
  ASSERT_TRUE(edit.isFinished());
  EXPECT_EQ(FileServer::failure(edit), "no failure");
  EXPECT_TRUE(edit.result().content.starts_with("The file " + path + " has been updated successfully."))
      << edit.result().content;

  // The edit's text is what the conversation knows now: a second edit over it goes through ...
  auto again = files.run("edit_file", {{"file_path", path}, {"old_string", "second"}, {"new_string", "2nd"}});
  files.answerNext("fs/read_text_file", {{"content", "edited line\nsecond\n"}});
  EXPECT_EQ(files.answerNext("fs/write_text_file", Json::object())["content"], "edited line\n2nd\n");
  EXPECT_EQ(FileServer::failure(again), "no failure");
  // ... and one over a change made meanwhile is refused, with nothing written.
  auto stale = files.run("edit_file", {{"file_path", path}, {"old_string", "2nd"}, {"new_string", "two"}});
  files.answerNext("fs/read_text_file", {{"content", "edited line\n2nd\nthe user's line\n"}});
  EXPECT_TRUE(withMethod(files.server.take(), "fs/write_text_file").empty());
  EXPECT_NE(FileServer::failure(stale).find("modified externally"), std::string::npos) << FileServer::failure(stale);

  // The built-in edit's refusals; a missing file is created for an empty old string.
  struct Case {
    Json args;
    std::optional<std::string> editorText;  // none: the editor cannot read it
    std::string failure;
  };
  const std::string other = (proj / "other.txt").string();
  const std::vector<Case> cases{
      {{{"file_path", other}, {"old_string", "absent"}, {"new_string", "x"}}, "some text\n",
       "String to replace not found in file.\nString: absent"},
      {{{"file_path", other}, {"old_string", "a"}, {"new_string", "b"}}, "a a\n",
       "Found 2 matches of the string to replace, but replace_all is false."},
      {{{"file_path", other}, {"old_string", "x"}, {"new_string", "y"}}, std::nullopt,
       "File does not exist: " + other + ". To create a new file, use an empty old_string."},
      {{{"file_path", other}, {"old_string", "same"}, {"new_string", "same"}}, "same\n", "No changes to make"},
      {{{"file_path", other}, {"old_string", "x"}}, "x\n", "Missing required argument: new_string"},
  };
  for (const auto& c : cases) {
    auto refused = files.run("edit_file", c.args);
    const auto reads = withMethod(files.server.take(), "fs/read_text_file");
    if (!reads.empty() && c.editorText) files.server.answer(reads[0]["id"], {{"content", *c.editorText}});
    if (!reads.empty() && !c.editorText) {
      files.server.send(Json{{"jsonrpc", "2.0"}, {"id", reads[0]["id"]}, {"error", {{"code", -1}, {"message", "no"}}}});
    }
    EXPECT_TRUE(withMethod(files.server.take(), "fs/write_text_file").empty()) << c.args;
    EXPECT_TRUE(FileServer::failure(refused).starts_with(c.failure)) << c.args << ": " << FileServer::failure(refused);
  }
  auto created = files.run("edit_file", {{"file_path", other}, {"old_string", ""}, {"new_string", "made\n"}});
  files.refuseNext("fs/read_text_file");
  EXPECT_EQ(files.answerNext("fs/write_text_file", Json::object())["content"], "made\n");
  ASSERT_TRUE(created.isFinished());
  EXPECT_EQ(created.result().content, "Created new file: " + other);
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
  ASSERT_EQ(server.plugin->registeredFileTools().size(), 3u);
  EXPECT_EQ(server.tools->tool("read_file"), server.plugin->registeredFileTools()[0]);
  EXPECT_EQ(server.tools->tool("write_file"), server.plugin->registeredFileTools()[1]);
  EXPECT_EQ(server.tools->tool("edit_file"), server.plugin->registeredFileTools()[2]);

  server.plugin->stopACPServer();
  EXPECT_TRUE(server.plugin->registeredFileTools().empty());
  EXPECT_EQ(server.tools->tool("read_file"), nullptr);
  EXPECT_EQ(server.tools->tool("write_file"), nullptr);
  EXPECT_EQ(server.tools->tool("edit_file"), nullptr);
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
