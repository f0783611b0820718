/*
 * Checks how the file tools treat the border of a project: which calls count as high risk, what
 * reason is given for asking, and which writes are refused. The fixture builds a project beside an
 * outside folder, with links that lead inside, outside and to nothing. Risk and reason are asked
 * for without running the call, while the later tests run calls with a context that names the
 * project. The test on stale files shares one read state between the read, write and edit tools,
 * and the order of its steps matters because each builds on the state left by the one before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuiltInFileTools/EditFileTool.hpp"
#include "BuiltInFileTools/FileReadWriteTools.hpp"
#include "BuiltInFileTools/ListingTools.hpp"
#include "BuiltInFileTools/ReadImageTool.hpp"
#include "BuiltInFileTools/SensitivePaths.hpp"
#include "BuiltInToolTestSupport.hpp"
#include "KitFileSystem/WorkspaceReadFileState.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::built_in_file_tools;
using namespace kivo::built_in_file_tools::testing;
using kivo::kit_agent_tool::CommandRiskLevel;
using kivo::kit_agent_tool::SuperAgentToolPtr;
namespace fs = std::filesystem;

namespace {

// project and outside are siblings under one temporary folder, so "../outside" leads from one to
// the other. They are initialized from directory, which must stay declared before them.
struct WorkspaceScopeTest : ToolTest {
  fs::path directory = kivo::test::makeTempDirectory("scope");
  fs::path project = directory / "project";
  fs::path outside = directory / "outside";

  // The files come first because the links need the project folder to exist. A link stores just a
  // path, so dangling.txt can point at a file that is not there; tests rely on nothing-yet.txt
  // staying absent.
  void SetUp() override {
    writeBytes(project / "notes.txt", "notes\n");
    writeBytes(project / "src" / "main.cpp", "int main() {}\n");
    writeBytes(project / ".env", "TOKEN=1\n");
    writeBytes(outside / "secret.txt", "secret\n");
    fs::create_directory_symlink(outside, project / "out");
    fs::create_symlink(outside / "secret.txt", project / "outfile");
    fs::create_symlink(project / "notes.txt", project / "alias.txt");
    fs::create_symlink(outside / "nothing-yet.txt", project / "dangling.txt");
  }
};

// Moves the file's modification date `seconds` away from now, as another program's save does.
void touch(const fs::path& file, int seconds) {
  // An explicit distance is used because two saves made right after each other could carry the
  // same date on a coarse clock.
  fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

}  // namespace

TEST_F(WorkspaceScopeTest, ACallOutsideTheProjectOrAtASensitiveFileIsHighRiskAndOneInsideKeepsItsRisk) {
  const auto ls = std::make_shared<ListDirectoryTool>();
  const auto glob = std::make_shared<GlobTool>();
  const auto read = std::make_shared<ReadFileTool>();
  const auto write = std::make_shared<WriteFileTool>();
  const auto image = std::make_shared<ReadImageTool>();
  // HOME must be set for this test; it is compared with what the tools make of "~".
  const std::string home = std::getenv("HOME");
  struct Case {
    SuperAgentToolPtr tool;
    Json call;
    CommandRiskLevel risk;
  };
  const auto low = CommandRiskLevel::low;
  const auto medium = CommandRiskLevel::medium;
  const auto high = CommandRiskLevel::high;
  // Many of these paths are not created, such as missing/yet.txt, keys/id_rsa and .aws, so the
  // risk has to come from the path itself and not from opening a file. "src/../notes.txt" climbs
  // but stays inside and keeps its risk. The "-sibling" path begins with the same characters as
  // the project's path, so a comparison of plain text prefixes would wrongly take it for inside;
  // whole folder names must be compared.
  const std::vector<Case> cases = {
      {read, {{"path", "notes.txt"}}, low},
      {read, {{"path", (project / "src" / "main.cpp").string()}}, low},
      {read, {{"path", "src/../notes.txt"}}, low},
      {read, {{"path", "alias.txt"}}, low},
      {read, {{"path", "missing/yet.txt"}}, low},
      {write, {{"path", "made.txt"}, {"content", "x"}}, medium},
      {write, {{"path", "src/new/deep.txt"}, {"content", "x"}}, medium},
      {ls, Json::object(), low},
      {ls, {{"path", "."}}, low},
      {glob, {{"pattern", "**/*.cpp"}}, low},
      {image, {{"path", "src/pic.png"}}, low},
      // Out of the project: beside it, elsewhere, in the home, through a link, through a link to a
      // file not there yet.
      {read, {{"path", "../outside/secret.txt"}}, high},
      {read, {{"path", (outside / "secret.txt").string()}}, high},
      {read, {{"path", "/etc/passwd"}}, high},
      {read, {{"path", "~/notes.txt"}}, high},
      {read, {{"path", home + "/notes.txt"}}, high},
      {read, {{"path", "outfile"}}, high},
      {read, {{"path", "out/secret.txt"}}, high},
      {write, {{"path", "out/new.txt"}, {"content", "x"}}, high},
      {write, {{"path", "dangling.txt"}, {"content", "x"}}, high},
      {write, {{"path", (project.string() + "-sibling/x.txt")}, {"content", "x"}}, high},
      {ls, {{"path", "/"}}, high},
      {ls, {{"path", ".."}}, high},
      {ls, {{"path", "out"}}, high},
      {glob, {{"pattern", "*"}, {"path", outside.string()}}, high},
      {image, {{"path", (outside / "pic.png").string()}}, high},
      // Sensitive files inside the project.
      {read, {{"path", ".env"}}, high},
      {write, {{"path", ".ssh/authorized_keys"}, {"content", "x"}}, high},
      {read, {{"path", "keys/id_rsa"}}, high},
      {ls, {{"path", ".aws"}}, high},
  };
  // Arguments are judged with the project given, and the tool is not executed, so the rows leave
  // the files alone and do not depend on their order.
  for (const auto& item : cases) {
    EXPECT_EQ(item.tool->riskLevelInProject(arguments(item.call), project.string()), item.risk)
        << item.tool->name() << " " << item.call.dump();
  }
  // Without a project the tool's root is the boundary; with neither, a relative path cannot run (its
  // run fails) and an absolute one is outside.
  const auto rooted = std::make_shared<ReadFileTool>([this] { return std::optional(project.string() + "\n"); });
  // The root handed to this tool ends in a newline, and the path still counts as inside, so white
  // space at the end of a root must not spoil the comparison.
  EXPECT_EQ(rooted->riskLevelInProject(arguments({{"path", "notes.txt"}}), std::nullopt), low);
  EXPECT_EQ(rooted->riskLevelInProject(arguments({{"path", "../outside/secret.txt"}}), std::nullopt), high);
  // With both a project and a root, the project wins: from the outside folder,
  // "../outside/secret.txt" leads back into that same folder and is inside.
  EXPECT_EQ(rooted->riskLevelInProject(arguments({{"path", "../outside/secret.txt"}}), outside.string()), low);
  EXPECT_EQ(read->riskLevelInProject(arguments({{"path", "notes.txt"}}), std::nullopt), low);
  EXPECT_EQ(read->riskLevelInProject(arguments({{"path", (project / "notes.txt").string()}}), std::nullopt), high);
  // A project that is not an absolute path is treated as no project: the relative path keeps its
  // low risk and the absolute one is high, just as with nullopt.
  EXPECT_EQ(read->riskLevelInProject(arguments({{"path", "notes.txt"}}), std::string("relative/project")), low);
  EXPECT_EQ(read->riskLevelInProject(arguments({{"path", "/etc/passwd"}}), std::string("relative/project")), high);
  // A project that is itself reached through a link bounds what its real folder holds.
  fs::create_directory_symlink(project, directory / "project-link");
  // The project is given by its link and the file by the real folder. The two texts share no
  // project prefix, so both sides have to be resolved before they are compared.
  EXPECT_EQ(read->riskLevelInProject(arguments({{"path", (project / "notes.txt").string()}}),
                                     (directory / "project-link").string()),
            low);
}

TEST_F(WorkspaceScopeTest, AnAskedCallSaysWhyAndWhereALinkLeads) {
  // The added link has a harmless name and stays in the project but leads to .env, so a check of
  // the written name alone would miss it.
  fs::create_symlink(project / ".env", project / "settings");
  const auto read = std::make_shared<ReadFileTool>();
  const auto write = std::make_shared<WriteFileTool>();
  const std::string home = std::getenv("HOME");
  // weakly_canonical resolves the part that exists and keeps the rest. Plain canonical would throw
  // for the target of dangling.txt, which is absent. Resolving also matters where the temporary
  // folder is itself reached through a link.
  const auto real = [](const fs::path& path) { return fs::weakly_canonical(path).string(); };
  struct Case {
    SuperAgentToolPtr tool;
    Json call;
    std::optional<std::string> reason;
  };
  // nullopt means there is nothing to ask about. A link gives the resolved target, so the user
  // sees where the call really goes; a path that is outside as written gives the path with "~" and
  // ".." worked out. When a path is both outside and sensitive, both reasons are joined, as for
  // ~/.ssh/id_rsa.
  const std::vector<Case> cases = {
      {read, {{"path", "notes.txt"}}, std::nullopt},
      {read, {{"path", "alias.txt"}}, std::nullopt},
      {read, {{"path", "outfile"}}, "链接指向 " + real(outside / "secret.txt") + "，在项目之外"},
      {read, {{"path", "out/secret.txt"}}, "链接指向 " + real(outside / "secret.txt") + "，在项目之外"},
      {write, {{"path", "dangling.txt"}, {"content", "x"}},
       "链接指向 " + real(outside / "nothing-yet.txt") + "，在项目之外"},
      {read, {{"path", "../outside/secret.txt"}}, "在项目之外：" + (directory / "outside/secret.txt").string()},
      {read, {{"path", "/etc/passwd"}}, "在项目之外：/etc/passwd"},
      {read, {{"path", "~/.ssh/id_rsa"}}, "在项目之外：" + home + "/.ssh/id_rsa，敏感文件"},
      {read, {{"path", ".env"}}, "敏感文件"},
      {read, {{"path", "settings"}}, "链接指向 " + real(project / ".env") + "，敏感文件"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(item.tool->approvalReason(arguments(item.call), project.string()), item.reason) << item.call.dump();
  }
  // Without a project there is no border to name, so no reason is given, even though an absolute
  // path is rated high in that case.
  EXPECT_EQ(read->approvalReason(arguments({{"path", "/etc/passwd"}}), std::nullopt), std::nullopt);
}

// These are checks on text alone, and the paths need not exist. A sensitive folder also marks what
// lies under it, as .SSH/config shows.
TEST(SensitivePathTest, NamesTheFilesAndFoldersOfTheTableWithoutRegardToCase) {
  EXPECT_TRUE(namesSensitivePath("/p/.ssh"));
  EXPECT_TRUE(namesSensitivePath("/p/.SSH/config"));
  EXPECT_TRUE(namesSensitivePath("/p/.env"));
  EXPECT_TRUE(namesSensitivePath("/home/u/Library/Keychains/login.keychain-db"));
  EXPECT_TRUE(namesSensitivePath("/home/u/.zsh_history"));
  EXPECT_FALSE(namesSensitivePath("/p/src/main.cpp"));
  // "sshd.txt" contains the letters of ".ssh" without the dot, so a search for "ssh" anywhere
  // would mark too much.
  EXPECT_FALSE(namesSensitivePath("/p/sshd.txt"));
  // This variant takes a whole command line instead of a path and looks for a sensitive piece
  // inside it.
  EXPECT_TRUE(holdsSensitivePathFragment("cat ~/.ssh/id_rsa"));
  EXPECT_FALSE(holdsSensitivePathFragment("ls -la"));
}

TEST_F(WorkspaceScopeTest, AWriteNeverGoesThroughALinkAndNeverOverAFileChangedSinceItWasRead) {
  // One state object is handed to all three tools: a read is noted there, and a later write or
  // edit compares the file on disk with that note. With separate states the write tool would not
  // know of the read.
  const auto state = std::make_shared<kivo::kit_file_system::WorkspaceReadFileState>();
  const ReadFileTool read({}, state);
  const WriteFileTool write({}, state);
  const EditFileTool edit({}, state);
  // The same context is used for nearly all calls below, because what was read is remembered for
  // one conversation.
  const auto context = contextWithProject(project.string());
  const auto writing = [&](const char* path, const char* content) {
    return write.executeWithContext(context, arguments({{"path", path}, {"content", content}}));
  };

  // A final link is refused, whether it leads into the project, out of it or to nothing.
  for (const char* link : {"alias.txt", "outfile", "dangling.txt"}) {
    // The refusal is checked together with its effects: the link is still a link, so it was not
    // replaced by a regular file, and the checks after the loop show that nothing was written at
    // its target.
    const std::string refusal = failure(writing(link, "through\n"));
    EXPECT_NE(refusal.find("is a symbolic link"), std::string::npos) << refusal;
    EXPECT_TRUE(fs::is_symlink(project / link)) << link;
  }
  EXPECT_EQ(readBytes(project / "notes.txt"), "notes\n");
  EXPECT_EQ(readBytes(outside / "secret.txt"), "secret\n");
  EXPECT_FALSE(fs::exists(outside / "nothing-yet.txt"));

  // Read, then changed on disk: the write is refused and the other program's text stays.
  EXPECT_EQ(run(read.executeWithContext(context, arguments({{"path", "notes.txt"}}))).content, "1\tnotes\n2\t");
  // Written by the test itself and not through a tool, so the shared state does not hear of it.
  // The later date set next makes the change visible even if both saves fall within one clock
  // tick.
  writeBytes(project / "notes.txt", "the user's edit\n");
  touch(project / "notes.txt", 5);
  const std::string stale = failure(writing("notes.txt", "the model's\n"));
  EXPECT_NE(stale.find("File was modified externally after it was last read"), std::string::npos) << stale;
  // A refusal has to come before any byte is written, or the other text would be lost in spite of
  // the error.
  EXPECT_EQ(readBytes(project / "notes.txt"), "the user's edit\n");

  // Read again, it may be written; its own write does not make the next one stale, nor an edit.
  EXPECT_EQ(run(read.executeWithContext(context, arguments({{"path", "notes.txt"}}))).content,
            "1\tthe user's edit\n2\t");
  // Each write must note the file's new state. Otherwise the second write would compare against
  // the read before the first one and be refused as stale.
  EXPECT_FALSE(run(writing("notes.txt", "first\n")).isError);
  EXPECT_FALSE(run(writing("notes.txt", "second\n")).isError);
  // The edit finds "second" and so depends on the write before it. It must note its own result in
  // the shared state too, or the write of "fourth" would fail.
  EXPECT_FALSE(
      run(edit.executeWithContext(
              context, arguments({{"file_path", "notes.txt"}, {"old_string", "second"}, {"new_string", "third"}})))
          .isError);
  EXPECT_FALSE(run(writing("notes.txt", "fourth\n")).isError);
  EXPECT_EQ(readBytes(project / "notes.txt"), "fourth\n");

  // Another conversation's read says nothing of this one; a file it never read it may write.
  touch(project / "notes.txt", 10);
  // touch changed the date and not the text, and the write is still refused: a newer date alone
  // counts as a change.
  const std::string afterChange = failure(writing("notes.txt", "fifth\n"));
  EXPECT_NE(afterChange.find("modified externally"), std::string::npos) << afterChange;
  // The new context stands for another conversation, which has no read of this file on record. It
  // may write the same file that the first conversation was just refused.
  EXPECT_FALSE(run(write.executeWithContext(contextWithProject(project.string()),
                                            arguments({{"path", "notes.txt"}, {"content", "other\n"}})))
                   .isError);
  EXPECT_EQ(readBytes(project / "notes.txt"), "other\n");
}

// Here the project itself is a regular file, so no relative path can be resolved under it, and
// each tool has to say that instead of reporting some other error about the path.
TEST_F(WorkspaceScopeTest, ACallInAWorkingDirectoryThatIsAFileSaysItIsNotAFolder) {
  const fs::path file = directory / "single.txt";
  writeBytes(file, "one file\n");
  const auto context = contextWithProject(file.string());
  const std::string says = "The working directory '" + file.string() + "' is not a directory";
  // All paths are relative or left out, so they all start at the working directory. The .env row
  // shows that this refusal also comes for a sensitive name.
  const std::vector<std::pair<SuperAgentToolPtr, Json>> refused = {
      {std::make_shared<ListDirectoryTool>(), Json::object()},
      {std::make_shared<ListDirectoryTool>(), {{"path", "."}}},
      {std::make_shared<GlobTool>(), {{"pattern", "*.txt"}}},
      {std::make_shared<ReadFileTool>(), {{"path", "notes.txt"}}},
      {std::make_shared<ReadFileTool>(), {{"path", ".env"}}},
      {std::make_shared<WriteFileTool>(), {{"path", "made.txt"}, {"content", "x"}}},
      {std::make_shared<EditFileTool>(), {{"file_path", "a.txt"}, {"old_string", ""}, {"new_string", "x"}}},
      {std::make_shared<ReadImageTool>(), {{"path", "pic.png"}}},
  };
  for (const auto& [tool, call] : refused) {
    const std::string refusal = failure(tool->executeWithContext(context, arguments(call)));
    // The sentence is searched for and not compared whole, because each tool puts its own words
    // around it.
    EXPECT_NE(refusal.find(says), std::string::npos) << tool->name() << " " << call.dump() << ": " << refusal;
    // Refused without a question, whatever the path names.
    EXPECT_EQ(tool->riskLevelInProject(arguments(call), file.string()), tool->riskLevel(arguments(call)))
        << tool->name() << " " << call.dump();
  }
  // A path below a regular file counts as not found, so exists returns false here and does not
  // throw.
  EXPECT_FALSE(fs::exists(directory / "single.txt" / "made.txt"));
  // The file itself and paths elsewhere are no calls in the working directory.
  const ReadFileTool read;
  EXPECT_EQ(run(read.executeWithContext(context, arguments({{"path", file.string()}}))).content, "1\tone file\n2\t");
  EXPECT_EQ(run(read.executeWithContext(context, arguments({{"path", (project / "notes.txt").string()}}))).content,
            "1\tnotes\n2\t");
}
