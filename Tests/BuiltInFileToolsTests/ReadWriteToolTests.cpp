/*
 * Drives ReadFileTool and WriteFileTool through real files in a temporary folder and compares
 * their whole output or refusal text, so a changed word in a message fails here. The read tests
 * call the fixture's read or refusal, which add the path to the arguments and unwrap the result
 * with run or failure from the shared test support. They cover line windows, size budgets,
 * streaming, file kinds, encoding and the base of relative paths. One test without a fixture
 * checks the argument readers and display summaries, and the write tests look at both the reply
 * and the bytes left on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BuiltInFileTools/BuiltInToolArguments.hpp"
#include "BuiltInFileTools/BuiltInToolError.hpp"
#include "BuiltInFileTools/FileReadWriteTools.hpp"
#include "BuiltInToolTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::built_in_file_tools;
using namespace kivo::built_in_file_tools::testing;
namespace fs = std::filesystem;

namespace {

// numberedLines(2, false) gives "l1\nl2"; with trailingNewline it gives "l1\nl2\n". The tool
// counts the empty text after a final newline as one more line, so ten numbered lines with an
// ending newline read as 11.
std::string numberedLines(int count, bool trailingNewline) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "l" + std::to_string(i);
    if (i < count || trailingNewline) text += "\n";
  }
  return text;
}

// gtest builds a new fixture for each test, so makeTempDirectory is called again for each and the
// tests do not share files through this member.
struct ReadFileToolTest : ToolTest {
  fs::path directory = kivo::test::makeTempDirectory("read");
  ReadFileTool tool;

  // extra is taken by value, so setting "path" here leaves the caller's table entry as it was for
  // the failure message.
  std::string read(const fs::path& file, Json extra = Json::object()) {
    extra["path"] = file.string();
    return run(tool.execute(arguments(extra)));
  }
  // Counterpart of read for calls that must fail: it hands back the error text instead of the
  // content.
  std::string refusal(const fs::path& file, Json extra = Json::object()) {
    extra["path"] = file.string();
    return failure(tool.execute(arguments(extra)));
  }
};

}  // namespace

// The two files differ in nothing but the final newline, which shows how that newline changes the
// line count and the negative offsets.
TEST_F(ReadFileToolTest, WindowsOfATenLineFile) {
  const fs::path plain = directory / "ten.txt";
  const fs::path ending = directory / "ten-newline.txt";
  writeBytes(plain, numberedLines(10, false));
  writeBytes(ending, numberedLines(10, true));
  struct Case {
    fs::path file;
    Json extra;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {plain, {{"offset", 9}}, "9\tl9\n10\tl10"},
      {plain, {{"offset", 0}, {"limit", 2}}, "1\tl1\n2\tl2\n... (showing lines 1-2 of 10; continue with offset=3)"},
      {plain, {{"offset", 1}, {"limit", 2}}, "1\tl1\n2\tl2\n... (showing lines 1-2 of 10; continue with offset=3)"},
      {plain, {{"offset", -1000}, {"limit", 1}}, "1\tl1\n... (showing lines 1-1 of 10; continue with offset=2)"},
      {plain, {{"offset", -2}}, "9\tl9\n10\tl10"},
      {plain, {{"offset", 10}}, "10\tl10"},
      {plain, {{"offset", 4}, {"limit", 2.9}}, "4\tl4\n5\tl5\n... (showing lines 4-5 of 10; continue with offset=6)"},
      {plain,
       {{"offset", "3"}, {"limit", " 7 "}},
       "3\tl3\n4\tl4\n5\tl5\n6\tl6\n7\tl7\n8\tl8\n9\tl9"
       "\n... (showing lines 3-9 of 10; continue with offset=10)"},
      {ending, {{"offset", -1}}, "11\t"},
      {ending, {{"offset", 10}}, "10\tl10\n11\t"},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(read(item.file, item.extra), item.expected) << item.extra.dump();
  }
}

// The messages are compared in full because they are what the caller gets back to correct its
// arguments.
TEST_F(ReadFileToolTest, RefusesBadArgumentsAndOffsetsPastTheEnd) {
  const fs::path file = directory / "ten.txt";
  writeBytes(file, numberedLines(10, false));
  const std::string badOffset = "Failed to execute 'read_file': 'offset' must be an integer line number.";
  const std::string badLimit = "Failed to execute 'read_file': 'limit' must be a positive integer.";
  // An explicit null offset is refused, unlike an absent one. Offset 11 is the first one past a
  // file of 10 lines. INT64_MAX with a limit of 2000 checks that the end of the window is not
  // found by a plain sum, which would overflow a signed 64-bit number before the range check.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"offset", nullptr}}, badOffset},
      {{{"offset", "ten"}}, badOffset},
      {{{"limit", 0}}, badLimit},
      {{{"limit", -3}}, badLimit},
      {{{"limit", "many"}}, badLimit},
      {{{"offset", 11}}, "Failed to execute 'read_file': Offset 11 is beyond the file's 10 lines."},
      {{{"offset", INT64_MAX}, {"limit", 2000}},
       "Failed to execute 'read_file': Offset 9223372036854775807 is beyond the file's 10 lines."},
  };
  for (const auto& [extra, expected] : cases) EXPECT_EQ(refusal(file, extra), expected) << extra.dump();

  // Calls the tool directly because read and refusal would fill in the path.
  expectToolError(tool.execute(arguments({{"offset", 1}})), "ReadFileTool", 400, "Missing 'path' argument");
}

TEST_F(ReadFileToolTest, LineAndCharacterBudgets) {
  const fs::path longFile = directory / "2001.txt";
  writeBytes(longFile, numberedLines(2001, false));
  // A limit above 2000 is lowered to 2000 without an error, so 5000 gives the same window as no
  // limit at all, which the comparison below checks.
  const std::string window = read(longFile, {{"limit", 5000}});
  EXPECT_TRUE(window.ends_with("\n2000\tl2000\n... (showing lines 1-2000 of 2001; continue with offset=2001)"));
  EXPECT_EQ(read(longFile), window);

  const fs::path exact = directory / "2000.txt";
  writeBytes(exact, numberedLines(2000, false));
  // Exactly 2000 lines fill the window with nothing left over, so the text ends at the last line
  // without a notice.
  EXPECT_TRUE(read(exact).ends_with("\n2000\tl2000"));

  // Characters, not bytes: 60000 two-byte letters fit, a following line of 40000 does not.
  const fs::path wide = directory / "wide.txt";
  // The letters take 60000 * 2 = 120000 bytes, so a budget counted in bytes would cut this line.
  // With the next line the letters alone come to 60000 + 40000 = 100000, and that line is then
  // left out whole, not shown in part.
  std::string accented;
  for (int i = 0; i < 60000; ++i) accented += "é";
  writeBytes(wide, accented + "\n" + std::string(40000, 'x') + "\nend");
  EXPECT_EQ(read(wide), "1\t" + accented + "\n... (output truncated at 100000 characters; continue with offset=2)");

  const fs::path huge = directory / "huge-line.txt";
  // 3 << 20 is 3145728 bytes on a single line, below the file size maximum but far over the
  // character budget. Since not even the first line fits, none of it is shown and the notice names
  // the same offset again.
  writeBytes(huge, std::string(3 << 20, 'y') + "\nsecond");
  EXPECT_EQ(read(huge, {{"offset", 1}}), "... (output truncated at 100000 characters; continue with offset=1)");
}

TEST_F(ReadFileToolTest, LargeFilesNeedAWindowAndStreamAcrossChunks) {
  const fs::path large = directory / "large.txt";
  // 20 MB of lines; line 65536 has a two-byte letter across the first 1 MiB border of the stream.
  std::string text;
  // 65535 lines of 16 bytes make 1048560 bytes, and the 15 letters of the next line bring that to
  // 1048575. The first byte of "é" is thus the last one of the first 1048576-byte chunk and its
  // second byte opens the next chunk. Changing any of these lengths moves the letter off the
  // border and the test loses its point.
  for (int i = 0; i < 65535; ++i) text += std::string(15, 'x') + "\n";
  text += std::string(15, 'y') + "é\n";
  while (text.size() < 20'000'000) text += "filler line of the large file\n";
  writeBytes(large, text);
  // Without offset and limit the size alone decides; the calls below read the same file because
  // they ask for a window.
  EXPECT_EQ(refusal(large), "Failed to execute 'read_file': File is too large (" + std::to_string(text.size()) +
                                " bytes; maximum is 10485760 bytes). Read it in chunks.");
  // The text ends in a newline, so the number of lines is the number of newlines plus one for the
  // empty last line.
  const auto total = std::to_string(std::count(text.begin(), text.end(), '\n') + 1);
  EXPECT_EQ(read(large, {{"offset", 65536}, {"limit", 1}}), "65536\t" + std::string(15, 'y') +
                                                                "é\n... (showing lines 65536-65536 of " + total +
                                                                "; continue with offset=65537)");
  // Offset -1 can be placed only once the total is known, so this also checks the count over the
  // whole stream.
  EXPECT_EQ(read(large, {{"offset", -1}}), total + "\t");
}

TEST_F(ReadFileToolTest, RefusesWhatIsNoRegularUTF8File) {
  // Opening a pipe for reading normally waits for a writer, and none comes here. A tool that
  // opened it that way would hang the test instead of failing it.
  const fs::path fifo = directory / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path invalid = directory / "latin1.txt";
  // In UTF-8 the byte E9 announces two continuation bytes, but a newline follows it.
  writeBytes(invalid, "caf\xE9\n");
  const fs::path cut = directory / "cut.txt";
  // C3 opens a two-byte letter and the file ends there, so the fault shows only when the end of
  // the input is checked too.
  writeBytes(cut, "ends inside a letter \xC3");
  const std::string prefix = "Failed to execute 'read_file': Error reading file: ";
  EXPECT_EQ(refusal(fifo), prefix + fifo.string() + ": Not a regular file");
  // /dev/zero has no end, so it must be refused by its kind, even when a window is given.
  EXPECT_EQ(refusal("/dev/zero", {{"offset", 1}}), prefix + "/dev/zero: Not a regular file");
  EXPECT_EQ(refusal(directory), prefix + directory.string() + ": Is a directory");
  EXPECT_EQ(refusal(directory / "missing.txt"),
            prefix + (directory / "missing.txt").string() + ": No such file or directory");
  EXPECT_EQ(refusal(invalid), prefix + invalid.string() + ": The file is not valid UTF-8 text");
  EXPECT_EQ(refusal(cut, {{"offset", -1}}), prefix + cut.string() + ": The file is not valid UTF-8 text");
}

TEST_F(ReadFileToolTest, RelativePathsStartAtTheProjectThenTheRootAndNeverAtTheCurrentDirectory) {
  const fs::path project = directory / "project";
  const fs::path root = directory / "root";
  // Three files share one name and differ in text, so the text that comes back tells which folder
  // the path was resolved against.
  writeBytes(project / "b.txt", "from project");
  writeBytes(root / "b.txt", "from root");
  writeBytes(directory / "b.txt", "from current");
  const ReadFileTool rooted([root] { return std::optional<std::string>(root.string()); });
  // No folder "a" is made, so the ".." has to be folded in the text of the path; asking the file
  // system for "a" would fail.
  const auto call = arguments({{"path", "a/../b.txt"}});
  EXPECT_EQ(run(rooted.executeWithContext(contextWithProject(project.string()), call)).content, "1\tfrom project");
  // A project of blanks counts as no project, and the root takes its place.
  EXPECT_EQ(run(rooted.executeWithContext(contextWithProject("  "), call)).content, "1\tfrom root");
  EXPECT_EQ(run(rooted.execute(call)), "1\tfrom root");
  // Without a project or a root a relative path has nothing to start at: the server's own working
  // directory is not the user's.
  const fs::path previous = fs::current_path();
  // The current directory belongs to the whole process, so it is put back before the result is
  // checked. While it is changed, "b.txt" does exist there, so a fallback to it would show up as a
  // success.
  fs::current_path(directory);
  const std::string unrooted = failure(tool.executeWithContext(contextWithProject(std::nullopt), call));
  fs::current_path(previous);
  EXPECT_EQ(unrooted, std::string("Failed to execute 'read_file': ") + noWorkspaceRootReason);
  const ReadFileTool relativeRoot([] { return std::optional<std::string>("some/where"); });
  // A relative root is treated like a missing one and gives the same refusal.
  EXPECT_EQ(failure(relativeRoot.executeWithContext(contextWithProject(std::nullopt), call)), unrooted);

  EXPECT_EQ(resolveToolPath("a/../b.txt", root.string()), std::optional((root / "b.txt").string()));
  // An absolute path comes back untouched, with its ".." kept; folding is done for relative paths,
  // as in the line above.
  EXPECT_EQ(resolveToolPath("/x/../y.txt", root.string()), std::optional<std::string>("/x/../y.txt"));
  EXPECT_EQ(resolveToolPath("/x/y.txt", std::nullopt), std::optional<std::string>("/x/y.txt"));
  EXPECT_EQ(resolveToolPath("./c/./d.txt", "/r/s/"), std::optional<std::string>("/r/s/c/d.txt"));
  // HOME must be set when this runs, since a std::string cannot be built from a null pointer.
  EXPECT_EQ(resolveToolPath("~/notes.txt", "/r"), std::optional(std::string(std::getenv("HOME")) + "/notes.txt"));
  EXPECT_EQ(resolveToolPath("c.txt", std::nullopt), std::nullopt);
  EXPECT_EQ(resolveToolPath("c.txt", "r"), std::nullopt);
}

// Covers the helpers that turn loosely typed JSON into values: boolArgument takes true, 0, 1 and
// yes or no in any case with white space around, and gives nullopt for other words and absent
// keys.
TEST(BuiltInToolArgumentsTest, ReadersAndSummaries) {
  const auto call = arguments({{"flag", true},
                               {"one", 1},
                               {"zero", 0},
                               {"yes", " YES\n"},
                               {"no", "No"},
                               {"word", "maybe"},
                               {"number", 1.0},
                               {"text", "a"}});
  EXPECT_EQ(boolArgument("flag", call), true);
  EXPECT_EQ(boolArgument("one", call), true);
  EXPECT_EQ(boolArgument("zero", call), false);
  EXPECT_EQ(boolArgument("yes", call), true);
  EXPECT_EQ(boolArgument("no", call), false);
  EXPECT_EQ(boolArgument("word", call), std::nullopt);
  EXPECT_EQ(boolArgument("absent", call), std::nullopt);
  EXPECT_EQ(stringArgument("text", call), "a");
  // A number is not turned into text, so a caller can tell a wrong type from a string.
  EXPECT_EQ(stringArgument("one", call), std::nullopt);

  const ReadFileTool read;
  const WriteFileTool write;
  // Summaries must cope with arguments that execute would refuse: a path of the wrong type gives
  // the general wording, and an offset that is no number is left out.
  EXPECT_EQ(read.displaySummary(arguments({{"path", 3}})), "读取文件");
  EXPECT_EQ(read.displaySummary(arguments({{"path", "/a/b.txt"}, {"offset", "x"}})), "读取 b.txt");
  EXPECT_EQ(read.displaySummary(arguments({{"path", "/a/b.txt"}, {"offset", -5}})), "读取 b.txt（从第 -5 行起）");
  // The summary shows the limit as it was asked for, 9000, although a read returns at most 2000
  // lines.
  EXPECT_EQ(read.displaySummary(arguments({{"path", "b.txt"}, {"offset", 3}, {"limit", 9000}})),
            "读取 b.txt（第 3 行起，最多 9000 行）");
  EXPECT_EQ(write.displaySummary(arguments(Json::object())), "写入文件");
  // The slash at the end is ignored, so the last folder is named and not an empty string.
  EXPECT_EQ(write.displaySummary(arguments({{"path", "/a/dir/"}})), "写入 dir");
}

// Gives each write test its own folder and a tool without a root, so paths handed to this tool
// have to be absolute.
struct WriteFileToolTest : ToolTest {
  fs::path directory = kivo::test::makeTempDirectory("write");
  WriteFileTool tool;
};

TEST_F(WriteFileToolTest, WritesCountingCharactersAndCreatingDirectories) {
  const fs::path empty = directory / "empty.txt";
  // Empty content is a valid request and makes an empty file; the call without content further
  // down is an error instead.
  EXPECT_EQ(run(tool.execute(arguments({{"path", empty.string()}, {"content", ""}}))),
            "Wrote 0 characters to " + empty.string());
  EXPECT_TRUE(fs::is_regular_file(empty));
  EXPECT_EQ(fs::file_size(empty), 0u);

  const WriteFileTool rooted([this] { return std::optional<std::string>(directory.string()); });
  // "héllo" is 5 characters in 6 bytes. The reply repeats the path as the caller gave it, not the
  // resolved one, and both missing folders are made on the way.
  EXPECT_EQ(run(rooted.execute(arguments({{"path", "new/deeper/word.txt"}, {"content", "héllo"}}))),
            "Wrote 5 characters to new/deeper/word.txt");
  EXPECT_EQ(readBytes(directory / "new/deeper/word.txt"), "héllo");

  expectToolError(tool.execute(arguments({{"path", empty.string()}})), "WriteFileTool", 400, "Missing path or content");
}

TEST_F(WriteFileToolTest, ReplacesTheFileAtomically) {
  const fs::path file = directory / "kept.txt";
  writeBytes(file, "old text");
  // A reader that opened the old file keeps seeing it whole: the new text arrives as a new file.
  std::ifstream reader(file);
  run(tool.execute(arguments({{"path", file.string()}, {"content", "new text that is longer"}})));
  // The stream takes its first bytes here, after the write, so a file rewritten in place would
  // show the new text.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old text");
  EXPECT_EQ(readBytes(file), "new text that is longer");

  // A failed write leaves what was there.
  writeBytes(directory / "plain", "a file");
  // "plain" is a regular file, so no folder can be made under that name; the tool must report this
  // and not replace the file.
  EXPECT_FALSE(
      failure(tool.execute(arguments({{"path", (directory / "plain/child.txt").string()}, {"content", "x"}}))).empty());
  EXPECT_EQ(readBytes(directory / "plain"), "a file");
}
