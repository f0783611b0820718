/*
 * Runs the edit, list and glob tools on real files in temporary directories and compares the texts
 * they return, while the pattern matcher is checked alone from a table. The fixtures hold a
 * default-constructed tool, and tests about relative paths add a second one with a root provider.
 * Listings whose order is not under test are compared as sets of lines. Steps within a test share
 * one directory, so later steps see the files that earlier ones left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "BuiltInFileTools/EditFileTool.hpp"
#include "BuiltInFileTools/GlobPattern.hpp"
#include "BuiltInFileTools/ListingTools.hpp"
#include "BuiltInToolTestSupport.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::built_in_file_tools;
using namespace kivo::built_in_file_tools::testing;
namespace fs = std::filesystem;

namespace {

// Splits at each newline and keeps empty pieces: "a\n" gives "a" and "", and an empty text gives
// one empty line, so the result always has a front and a back.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= text.size()) {
    // At the last line find returns npos, which is clamped to the size. Then start becomes size +
    // 1 and the loop ends.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// A set drops order and repeated lines, so comparisons made through it notice neither.
std::set<std::string> lineSet(const std::string& text) {
  const auto all = lines(text);
  return {all.begin(), all.end()};
}

// Changes the current directory for one scope.
struct CurrentDirectory {
  // Initialized before the constructor body runs, so it holds the directory from before the
  // change.
  fs::path previous = fs::current_path();
  explicit CurrentDirectory(const fs::path& directory) { fs::current_path(directory); }
  // The current directory belongs to the whole process, so it is put back even when the test body
  // throws. Otherwise later tests would start elsewhere.
  ~CurrentDirectory() { fs::current_path(previous); }
};

struct EditFileToolTest : ToolTest {
  fs::path directory = kivo::test::makeTempDirectory("edit");
  EditFileTool tool;

  // Holds just the three required arguments. Tests add replace_all to the returned object when
  // they need it, and a relative path stays relative.
  Json call(const fs::path& file, const std::string& oldString, const std::string& newString) {
    return {{"file_path", file.string()}, {"old_string", oldString}, {"new_string", newString}};
  }
};

}  // namespace

TEST_F(EditFileToolTest, CreatesFillsAndRefusesThroughTheEditor) {
  const fs::path created = directory / "new/dir/file.txt";
  // An empty old_string on a missing file creates it, together with the folders new and dir.
  EXPECT_EQ(run(tool.execute(arguments(call(created, "", "hello")))), "Created new file: " + created.string());
  EXPECT_EQ(readBytes(created), "hello");

  const fs::path blank = directory / "blank.txt";
  // A file with only white space counts as empty, so an empty old_string may fill it.
  writeBytes(blank, " \n");
  EXPECT_EQ(run(tool.execute(arguments(call(blank, "", "filled")))), "Wrote content to empty file: " + blank.string());

  const fs::path twice = directory / "twice.txt";
  writeBytes(twice, "one two one");
  // The first case shows the order of the checks: "one" occurs twice in the file, yet equal
  // strings are reported, not the two matches.
  const std::vector<std::pair<Json, std::string>> refusals = {
      {call(twice, "one", "one"), "No changes to make — old_string and new_string are exactly the same."},
      {call(twice, "", "x"), "Cannot create new file — file already exists and has content."},
      {call(twice, "one", "1"),
       "Found 2 matches of the string to replace, but replace_all is false. To replace all occurrences, set "
       "replace_all to true. To replace only one occurrence, please provide more context to uniquely identify the "
       "instance."},
      {call(twice, "three", "3"), "String to replace not found in file.\nString: three"},
  };
  // The pair is copied, not bound by reference, because replace_all is added to the call below.
  for (auto [extra, message] : refusals) {
    // An unknown word does not switch replace_all on: the "one" to "1" case still reports it as
    // false.
    extra["replace_all"] = "maybe";
    expectToolError(tool.execute(arguments(extra)), "EditFileTool", 500, message);
  }
  // None of the refused calls may have changed the file.
  EXPECT_EQ(readBytes(twice), "one two one");

  // Gives the misspelt name below a close neighbour to suggest.
  writeBytes(directory / "report.txt", "");
  const std::string missing = failure(tool.execute(arguments(call(directory / "reprot.txt", "a", "b"))));
  EXPECT_TRUE(missing.starts_with("File does not exist: " + (directory / "reprot.txt").string())) << missing;
  EXPECT_NE(missing.find("Did you mean \"report.txt\""), std::string::npos) << missing;

  // Here new_string is absent. Bad arguments carry code 400, while refusals of the edit itself
  // carry 500.
  expectToolError(tool.execute(arguments({{"file_path", "x"}, {"old_string", "a"}})), "EditFileTool", 400,
                  "Missing required arguments (file_path, old_string, new_string).");
}

TEST_F(EditFileToolTest, ReportsReplacementsWithTheDiffAndThePathAsGiven) {
  writeBytes(directory / "src/code.txt", "alpha\nbeta\nalpha\n");
  // The root does not exist, so the edit can succeed only if the project path from the context is
  // used before it.
  const EditFileTool rooted([] { return std::optional<std::string>("/nonexistent-root"); });
  Json all = call("src/code.txt", "alpha", "gamma");
  // The word "yes" counts as true here, and so does the number 1 further down.
  all["replace_all"] = "yes";
  const std::string report =
      run(rooted.executeWithContext(contextWithProject(directory.string()), arguments(all))).content;
  EXPECT_EQ(report,
            "The file src/code.txt has been updated. All 2 occurrences were successfully replaced.\n\n"
            "```\n   1- alpha\n   1+ gamma\n   2  beta\n   3- alpha\n   3+ gamma\n   4  \n```\n"
            "(lines modified in place)");

  Json single = call(directory / "src/code.txt", "beta", "delta");
  single["replace_all"] = 1;
  // With replace_all on, the counting message is used even for a single match.
  EXPECT_TRUE(run(tool.execute(arguments(single))).find("All 1 occurrences were successfully replaced.") !=
              std::string::npos);
  single = call(directory / "src/code.txt", "delta", "epsilon");
  EXPECT_TRUE(
      run(tool.execute(arguments(single)))
          .starts_with("The file " + (directory / "src/code.txt").string() + " has been updated successfully.\n\n```"));
  // The edits build on each other: both alphas became gamma, then beta became delta, and delta
  // became epsilon.
  EXPECT_EQ(readBytes(directory / "src/code.txt"), "gamma\nepsilon\ngamma\n");
  EXPECT_EQ(tool.displaySummary(arguments(single)), "编辑 code.txt");
  // A path that is not a string falls back to the summary without a file name.
  EXPECT_EQ(tool.displaySummary(arguments({{"file_path", 1}})), "编辑文件");
}

struct ListDirectoryToolTest : ToolTest {
  fs::path directory = kivo::test::makeTempDirectory("ls");
  ListDirectoryTool tool;
};

TEST_F(ListDirectoryToolTest, SortsByPlainOrderAndMarksDirectories) {
  for (const char* name : {"a", "B", "file2", "file10", ".hidden"}) writeBytes(directory / name, "");
  fs::create_directories(directory / "sub/inner");
  writeBytes(directory / "sub/inner/leaf", "");
  writeBytes(directory / "sub/.secret", "");
  fs::create_symlink(directory / "sub", directory / "link");
  // Names sort by character code, so "B" comes before "a", and "file10" before "file2" because '1'
  // is less than '2'. Hidden names are left out, and a link to a directory gets no slash.
  EXPECT_EQ(run(tool.execute(arguments({{"path", directory.string()}}))), "B\na\nfile10\nfile2\nlink\nsub/");
  // The flag is also accepted as the string "true". The link is not followed, or its target's
  // entries would appear a second time under link/.
  EXPECT_EQ(lineSet(run(tool.execute(arguments({{"path", directory.string()}, {"recursive", "true"}})))),
            (std::set<std::string>{"B", "a", "file10", "file2", "link", "sub/", "sub/inner/", "sub/inner/leaf"}));
  EXPECT_EQ(run(tool.execute(arguments({{"path", (directory / "sub/inner").string()}}))), "leaf");
  fs::create_directory(directory / "empty");
  // An empty directory succeeds with an empty text and no notice.
  EXPECT_EQ(run(tool.execute(arguments({{"path", (directory / "empty").string()}}))), "");

  // A plain file and a missing path give the same error.
  for (const fs::path& wrong : {directory / "a", directory / "missing"}) {
    EXPECT_EQ(failure(tool.execute(arguments({{"path", wrong.string()}}))),
              "Failed to execute 'ls': Directory does not exist: " + wrong.string());
  }
}

TEST_F(ListDirectoryToolTest, CutsAtFiveHundredLines) {
  struct Case {
    int files;
    bool recursive;
    bool cut;
  };
  // The limit counts entries, not files: 499 files plus their folder make 500 and fit, while 500
  // files plus the folder make 501 and are cut.
  for (const Case& item :
       {Case{500, false, false}, Case{501, false, true}, Case{499, true, false}, Case{500, true, true}}) {
    // Recursive cases hold one more entry: the folder the files are in.
    const fs::path root = kivo::test::makeTempDirectory("cut");
    const fs::path folder = item.recursive ? root / "folder" : root;
    fs::create_directories(folder);
    // Starting at 1000 keeps the numbers four digits long, so plain text order is also numeric
    // order and f1000 comes first.
    for (int i = 0; i < item.files; ++i) writeBytes(folder / ("f" + std::to_string(1000 + i)), "");
    const auto listed = lines(run(tool.execute(arguments({{"path", root.string()}, {"recursive", item.recursive}}))));
    // A cut listing has 500 entries and the marker line, 501 in all.
    EXPECT_EQ(listed.size(), item.cut ? 501u : std::size_t(item.files + (item.recursive ? 1 : 0))) << item.files;
    EXPECT_EQ(listed.back() == "... (truncated)", item.cut) << item.files;
    if (!item.recursive) {
      EXPECT_EQ(listed.front(), "f1000");
    }
  }
}

TEST_F(ListDirectoryToolTest, TargetIsThePathThenTheProjectThenTheRootAndNeverTheCurrentDirectory) {
  // Each directory holds a file named after itself, such as root.mark, so a listing shows which
  // directory was read.
  for (const char* name : {"project", "root", "current", "current/here", "root/sub"}) {
    fs::create_directories(directory / name);
    writeBytes(directory / name / (std::string(fs::path(name).filename()) + ".mark"), "");
  }
  // The newline at the end of the root must be trimmed, or the root would name a directory that
  // does not exist.
  const ListDirectoryTool rooted([this] { return std::optional<std::string>((directory / "root").string() + "\n"); });
  // The folder "here" exists only under this directory, so looking it up from the current
  // directory would wrongly succeed below.
  const CurrentDirectory inside(directory / "current");
  EXPECT_EQ(run(rooted.executeWithContext(contextWithProject((directory / "project").string()), {})).content,
            "project.mark");
  EXPECT_EQ(run(rooted.execute({})), "root.mark\nsub/");
  // Spaces around the path are trimmed before it is joined to the root.
  EXPECT_EQ(run(rooted.execute(arguments({{"path", " sub "}}))), "sub.mark");
  EXPECT_EQ(failure(rooted.execute(arguments({{"path", "here"}}))),
            "Failed to execute 'ls': Directory does not exist: " + (directory / "root" / "here").string());
  const std::string unrooted = std::string("Failed to execute 'ls': ") + noWorkspaceRootReason;
  // Without a root, both an absent path and a relative one are refused. An absolute path needs no
  // root, as the call after these shows.
  EXPECT_EQ(failure(tool.execute({})), unrooted);
  EXPECT_EQ(failure(tool.execute(arguments({{"path", "here"}}))), unrooted);
  EXPECT_EQ(run(tool.execute(arguments({{"path", (directory / "current").string()}}))), "current.mark\nhere/");
  EXPECT_EQ(rooted.displaySummary(arguments({{"path", "/a/src"}})), "列出 src 目录");
  EXPECT_EQ(rooted.displaySummary({}), "列出目录");
}

TEST(GlobPatternTest, MatchesWholePathsLinearly) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"**/*.swift", "top.swift", false},
      {"**/*.swift", "src/a.swift", true},
      {"**/*.swift", "src/deep/b.swift", true},
      {"*.swift", "src/a.swift", false},
      {"src/*", "src/deep", true},
      {"src/*", "src/deep/b.swift", false},
      {"[x].txt", "[x].txt", true},
      {"[x].txt", "x.txt", false},
      {"?.txt", "é.txt", true},
      {"?.txt", "ab.txt", false},
      {"a?b", "a/b", false},
      {"a.c", "abc", false},
      {"**", "any/thing/at/all", true},
      {"*", "", true},
      {"a**b**c", "a/x/b/y/c", true},
      {"a\\b{1}", "a\\b{1}", true},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(GlobPattern(item.pattern).matches(item.path), item.matches) << item.pattern << " " << item.path;
  }
  // A pattern that makes backtracking matchers take exponential time, on a long path.
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "**a";
  // The path has no "b", so the match must fail, and a backtracking matcher would first try every
  // way to place 30 letters among 20000.
  EXPECT_FALSE(GlobPattern(pattern + "**b").matches(std::string(20000, 'a')));
  EXPECT_TRUE(GlobPattern(pattern + "**").matches(std::string(20000, 'a')));
}

struct GlobToolTest : ToolTest {
  fs::path directory = kivo::test::makeTempDirectory("glob");
  GlobTool tool;

  // A search without matches gives a set holding just the notice line, not an empty set.
  std::set<std::string> glob(const std::string& pattern) {
    return lineSet(run(tool.execute(arguments({{"pattern", pattern}, {"path", directory.string()}}))));
  }
};

TEST_F(GlobToolTest, FindsFilesAndDirectoriesButNothingHidden) {
  for (const char* name : {"top.swift", "src/a.swift", "src/deep/b.swift", "src/[x].txt", "src/x.txt", "src/.h.swift",
                           ".hidden/c.swift", "é.txt"}) {
    writeBytes(directory / name, "");
  }
  using Set = std::set<std::string>;
  EXPECT_EQ(glob("**/*.swift"), (Set{"src/a.swift", "src/deep/b.swift"}));
  EXPECT_EQ(glob("*.swift"), (Set{"top.swift"}));
  // A matched directory is shown without the trailing slash that the directory listing adds.
  EXPECT_EQ(glob("src/*"), (Set{"src/a.swift", "src/deep", "src/[x].txt", "src/x.txt"}));
  EXPECT_EQ(glob("src/[x].txt"), (Set{"src/[x].txt"}));
  EXPECT_EQ(glob("?.txt"), (Set{"é.txt"}));
  // Hidden files stay out even when the pattern names their folder outright.
  EXPECT_EQ(glob(".hidden/*"), (Set{"No files matched pattern .hidden/*"}));
  // A plain file as the search path gives no matches, whereas a missing path is an error.
  EXPECT_EQ(run(tool.execute(arguments({{"pattern", "*"}, {"path", (directory / "top.swift").string()}}))),
            "No files matched pattern *");
  EXPECT_EQ(tool.displaySummary(arguments({{"pattern", "**/*.h"}})), "搜索 **/*.h");
  EXPECT_EQ(tool.displaySummary({}), "搜索文件");
}

TEST_F(GlobToolTest, StopsAtFiveHundredMatchesAndRefusesBadCalls) {
  for (int i = 0; i < 600; ++i) writeBytes(directory / ("f" + std::to_string(i) + ".txt"), "");
  // Exactly 500 lines also means that no extra line announces the cut. Which files are kept is not
  // checked.
  EXPECT_EQ(glob("*.txt").size(), 500u);

  const std::string missing = "Failed to execute 'glob': Missing 'pattern' argument";
  // Absent, empty and non-string patterns all count as missing.
  EXPECT_EQ(failure(tool.execute({})), missing);
  EXPECT_EQ(failure(tool.execute(arguments({{"pattern", ""}}))), missing);
  EXPECT_EQ(failure(tool.execute(arguments({{"pattern", 3}}))), missing);
  // The path is normalized before it is checked: "none/../gone" is reported as "gone", although
  // "none" does not exist.
  EXPECT_EQ(failure(tool.execute(arguments({{"pattern", "*"}, {"path", (directory / "none/../gone").string()}}))),
            "Failed to execute 'glob': Directory does not exist: " + (directory / "gone").string());
  const GlobTool rooted([this] { return std::optional<std::string>(directory.string()); });
  // "?" needs exactly one character, so this finds f10 to f19, but neither f1 nor f100.
  EXPECT_EQ(lines(run(rooted.execute(arguments({{"pattern", "f1?.txt"}})))).size(), 10u);
}
