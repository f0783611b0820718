#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "FileSystemTestSupport.hpp"
#include "KitFileSystem/WorkspaceFileEditor.hpp"
#include "KitFileSystem/WorkspaceReadFileState.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_file_system {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::refusal;
using testing::writeBytes;
using Outcome = WorkspaceFileEditOutcome;

class WorkspaceFileEditorTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, const std::string& bytes) {
    writeBytes(root / name, bytes);
    return root / name;
  }
  std::string refusedEdit(const fs::path& path, const std::string& oldString, const std::string& newString,
                          bool replaceAll = false) {
    return refusal([&] { WorkspaceFileEditor::edit(path.string(), oldString, newString, replaceAll); });
  }

  fs::path root = kivo::test::makeTempDirectory("editor");
};

TEST_F(WorkspaceFileEditorTest, AnEmptyOldStringCreatesAFileOrFillsABlankOne) {
  const fs::path created = root / "new" / "dirs" / "file.txt";
  EXPECT_EQ(WorkspaceFileEditor::edit(created.string(), "", "hello\n", false),
            Outcome::createdNewFile(created.string()));
  EXPECT_EQ(readBytes(created), "hello\n");

  const fs::path blank = file("blank.txt", " \n\t\r\n");
  EXPECT_EQ(WorkspaceFileEditor::edit(blank.string(), "", "filled", false), Outcome::wroteEmptyFile(blank.string()));
  EXPECT_EQ(readBytes(blank), "filled");

  EXPECT_EQ(refusedEdit(blank, "", "again"), "Cannot create new file — file already exists and has content.");
  const fs::path underFile = blank / "child.txt";
  EXPECT_EQ(refusedEdit(underFile, "", "x"), "Parent path is not a directory: " + blank.string());
  EXPECT_EQ(refusedEdit(root, "", "x"), "Path is a directory, not a file: " + root.string());
  EXPECT_EQ(readBytes(blank), "filled");
}

TEST_F(WorkspaceFileEditorTest, RefusesWithTheFixedMessagesAndLeavesTheFileAlone) {
  const std::string same = "No changes to make — old_string and new_string are exactly the same.";
  EXPECT_EQ(refusedEdit(root / "missing.txt", "", ""), same);
  EXPECT_EQ(refusedEdit(root / "missing.txt", "\xC3\xA9", "e\xCC\x81"), same);  // canonically the same "é"

  const fs::path text = file("text.txt", "foo foo bar");
  EXPECT_EQ(refusedEdit(text, std::string(250, 'x'), "y"),
            "String to replace not found in file.\nString: " + std::string(200, 'x') + "...");
  EXPECT_EQ(refusedEdit(text, "foo", "baz"),
            "Found 2 matches of the string to replace, but replace_all is false. To replace all occurrences, set "
            "replace_all to true. To replace only one occurrence, please provide more context to uniquely identify "
            "the instance.");
  EXPECT_EQ(refusedEdit(text, "bar", "b\x61r"), same);
  EXPECT_EQ(readBytes(text), "foo foo bar");

  EXPECT_EQ(refusedEdit(file("binary.bin", "ok\xC0\xAF"), "ok", "no"), "File content is not valid text.");

  const fs::path large = root / "large.txt";
  ASSERT_EQ(::truncate(file("large.txt", "").c_str(), WorkspaceFileEditor::maxEditableFileBytes + 1), 0);
  EXPECT_EQ(refusedEdit(large, "a", "b"),
            "File is too large to edit safely (1000000001 bytes; limit is 1000000000 bytes).");
  fs::remove(large);
}

TEST_F(WorkspaceFileEditorTest, AMissingFileNamesTheClosestSimilarFile) {
  file("config.json", "{}");
  file(".confg.json.swp", "");
  fs::create_directories(root / "confgi.json");
  const std::string base = ". To create a new file, use an empty old_string.";
  const std::string typo = (root / "confg.json").string();
  EXPECT_EQ(refusedEdit(typo, "x", "y"), "File does not exist: " + typo + base + " Did you mean \"config.json\" (" +
                                             (root / "config.json").string() + ")?");
  const std::string other = root.string() + "/./zzzzzzzz.txt";  // reported as passed, not resolved
  EXPECT_EQ(refusedEdit(other, "x", "y"), "File does not exist: " + other + base);
}

TEST_F(WorkspaceFileEditorTest, ReplacesMatchesAcrossLineEndingsQuotesAndEncodings) {
  struct Case {
    const char* name;
    std::string content;
    std::string oldString;
    std::string newString;
    bool replaceAll;
    std::string written;
    std::int64_t matchCount;
  };
  const auto utf16 = [](const std::string& ascii, bool big) {
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) bytes += big ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  const Case cases[] = {
      {"CR LF file, LF old string", "a\r\nb\r\nc\r\n", "a\nb", "x\ny", false, "x\r\ny\r\nc\r\n", 1},
      {"curly quotes typed plain", "say \u2019hi\u2019 now", "'hi'", "'yo'", false, "say \u2018yo\u2019 now", 1},
      {"overlapping occurrences count once", "aaa", "aa", "b", false, "ba", 1},
      {"replace all", "foo foo bar", "foo", "baz", true, "baz baz bar", 2},
      {"canonically equivalent text", "caf\xC3\xA9!", "cafe\xCC\x81", "tea", false, "tea!", 1},
      {"LF is not found inside CR LF", "x\r\nb\nb", "\nb", "\nc", false, "x\r\nb\r\nc", 1},
      {"UTF-16 little-endian", utf16("hello world", false), "world", "there", false, utf16("hello there", false), 1},
      {"UTF-16 big-endian", utf16("hello world", true), "world", "there", false, utf16("hello there", true), 1},
      {"UTF-8 with a mark", "\xEF\xBB\xBFold", "old", "new", false, "\xEF\xBB\xBFnew", 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path path = file("case.txt", test.content);
    const Outcome outcome = WorkspaceFileEditor::edit(path.string(), test.oldString, test.newString, test.replaceAll);
    EXPECT_EQ(outcome.kind, Outcome::Kind::updated);
    EXPECT_EQ(outcome.matchCount, test.matchCount);
    EXPECT_EQ(outcome.replaceAll, test.replaceAll);
    EXPECT_EQ(readBytes(path), test.written);
  }
}

TEST_F(WorkspaceFileEditorTest, TheDiffShowsChangedLinesByPositionWithTwoLinesOfContext) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "l" + std::to_string(i) + (i < 10 ? "\n" : "");
  const fs::path path = file("ten.txt", ten);
  EXPECT_EQ(WorkspaceFileEditor::edit(path.string(), "l5\n", "L5\n", false).diff,
            "```\n"
            "   3  l3\n"
            "   4  l4\n"
            "   5- l5\n"
            "   5+ L5\n"
            "   6  l6\n"
            "   7  l7\n"
            "```\n"
            "(lines modified in place)");

  std::string inserted = ten;
  inserted.replace(inserted.find("l6"), 0, "new\n");
  EXPECT_EQ(WorkspaceFileEditor::diffSummary(ten, inserted),
            "```\n"
            "   4  l4\n"
            "   5  l5\n"
            "   6- l6\n"
            "   6+ new\n"
            "   7- l7\n"
            "   7+ l6\n"
            "   8- l8\n"
            "   8+ l7\n"
            "   9- l9\n"
            "   9+ l8\n"
            "  10- l10\n"
            "  10+ l9\n"
            "  11+ l10\n"
            "```\n"
            "(1 line added)");
  EXPECT_EQ(WorkspaceFileEditor::diffSummary("a\nb\nc", "a"), "```\n   1  a\n   2- b\n   3- c\n```\n(2 lines removed)");
  EXPECT_EQ(WorkspaceFileEditor::diffSummary("a\nb\r\nc", "a\r\nb\rc"), "(No visible changes in diff)");
}

TEST_F(WorkspaceFileEditorTest, ASymbolicLinkIsEditedThroughAndTheModeStays) {
  const fs::path target = file("script.sh", "echo old\n");
  ::chmod(target.c_str(), 0755);
  fs::create_symlink("script.sh", root / "link.sh");
  WorkspaceFileEditor::edit((root / "link.sh").string(), "old", "new", false);
  EXPECT_TRUE(fs::is_symlink(root / "link.sh"));
  EXPECT_EQ(readBytes(target), "echo new\n");
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST_F(WorkspaceFileEditorTest, OnlyRegularFilesAreEditedAndALinkToNothingIsNotFollowedToCreateOne) {
  // Reading /dev/zero never ends and opening a FIFO without a writer never returns.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  for (const fs::path& special : {fs::path("/dev/zero"), root / "pipe"}) {
    EXPECT_EQ(refusedEdit(special, "a", "b"), "Path is not a regular file: " + special.string());
  }
  fs::create_directories(root / "elsewhere");
  fs::create_symlink(root / "elsewhere" / "made.txt", root / "dangling.txt");
  EXPECT_THROW(WorkspaceFileEditor::edit((root / "dangling.txt").string(), "", "x", false), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(root / "elsewhere" / "made.txt"));
  EXPECT_TRUE(fs::is_symlink(root / "dangling.txt"));
}

TEST_F(WorkspaceFileEditorTest, TheReadStateGuardRefusesOutsideChangesButNotTheConversationsOwnEdits) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  const fs::path path = file("guarded.txt", "one two three");
  const system_clock::time_point modified{seconds(1740816930)};  // 2025-03-01 08:15:30 UTC
  const timespec times[2] = {{1740816930, 0}, {1740816930, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const auto conversation = platform::foundation::UUID::random();
  WorkspaceReadFileState state;
  state.record(conversation, path.string(), {modified - seconds(30)});

  EXPECT_EQ(refusal([&] { WorkspaceFileEditor::edit(path.string(), "one", "1", false, conversation, &state); }),
            "File was modified externally after it was last read (read at 2025-03-01 08:15:00 +0000, now "
            "2025-03-01 08:15:30 +0000). Re-read the file before editing to avoid overwriting external changes.");
  WorkspaceFileEditor::edit(path.string(), "one", "1", false, std::nullopt, &state);   // no conversation: no guard
  WorkspaceFileEditor::edit(path.string(), "1", "one", false, conversation, nullptr);  // no registry: no guard

  // Read again: the conversation may now edit, and go on editing what it wrote itself.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  state.record(conversation, (root / "." / "guarded.txt").string(), {modified});
  WorkspaceFileEditor::edit(path.string(), "one", "1", false, conversation, &state);
  WorkspaceFileEditor::edit(path.string(), "two", "2", false, conversation, &state);
  EXPECT_EQ(readBytes(path), "1 2 three");

  state.removeSnapshots(conversation);
  EXPECT_EQ(state.snapshot(conversation, path.string()), std::nullopt);
}

TEST_F(WorkspaceFileEditorTest, ReadStateSnapshotsAreKeptPerConversationAndFile) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  const auto at = [](int second) { return WorkspaceReadFileSnapshot{system_clock::time_point{seconds(second)}}; };
  const auto first = platform::foundation::UUID::random();
  const auto second = platform::foundation::UUID::random();
  fs::create_directories(root / "a" / "b");
  fs::create_directories(root / "b");
  const std::string top = "/kivo-read-state-" + platform::foundation::UUID::random().lowercaseHex();
  WorkspaceReadFileState state;
  state.record(first, (root / "a" / "notes.txt").string(), at(1));
  state.record(first, (root / "b" / "notes.txt").string(), at(2));
  state.record(first, (root / "a" / "b").string(), at(3));     // the folder a/b itself
  state.record(first, (root / "ab").string(), at(4));
  state.record(second, (root / "a" / "notes.txt").string(), at(5));
  state.record(first, top, at(6));                               // a file in the root folder
  state.record(first, (root / "b" / ".." / "b" / "notes.txt").string(), at(7));  // b/notes.txt again

  const struct {
    platform::foundation::UUID conversation;
    std::string path;
    std::optional<WorkspaceReadFileSnapshot> expected;
  } cases[] = {
      {first, (root / "a" / "notes.txt").string(), at(1)},
      {first, (root / "a" / "." / "notes.txt").string(), at(1)},
      {first, (root / "b" / "notes.txt").string(), at(7)},
      {first, (root / "a" / "b").string(), at(3)},
      {first, (root / "a" / "b" / "").string(), at(3)},
      {first, (root / "ab").string(), at(4)},
      {first, top, at(6)},
      {second, (root / "a" / "notes.txt").string(), at(5)},
      {second, (root / "b" / "notes.txt").string(), std::nullopt},
      {first, (root / "a" / "other.txt").string(), std::nullopt},
      {first, (root / "c" / "notes.txt").string(), std::nullopt},   // a folder nobody read in
      {first, (root / "a").string(), std::nullopt},
      {first, top + "x", std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(state.snapshot(each.conversation, each.path), each.expected) << each.path;

  state.removeSnapshots(first);
  EXPECT_EQ(state.snapshot(first, (root / "a" / "notes.txt").string()), std::nullopt);
  EXPECT_EQ(state.snapshot(first, top), std::nullopt);
  EXPECT_EQ(state.snapshot(second, (root / "a" / "notes.txt").string()), at(5));
}

TEST_F(WorkspaceFileEditorTest, FailuresOfTheFileSystemReachTheCallerUnwrapped) {
  // Nobody, not even the superuser, can make a directory in /proc.
  EXPECT_THROW(WorkspaceFileEditor::edit("/proc/kivo-no-such-directory/file.txt", "", "x", false),
               fs::filesystem_error);
}

}  // namespace
}  // namespace kivo::kit_file_system
