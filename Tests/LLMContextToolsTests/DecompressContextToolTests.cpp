/*
 * Runs the decompression tool against real files in a temporary folder and compares both the
 * answer and the written Markdown with exact text. Blocks and messages come from the FakeSource;
 * the tool follows a block's lineage down to message ids, looks these up and writes one file per
 * block in a folder per conversation. Further tests cover blocks that cannot be restored, the
 * preview limit, the order of the error checks and the removal of a conversation's files,
 * including symbolic links.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "ContextToolsTestSupport.hpp"
#include "LLMContextTools/DecompressContextTool.hpp"
#include "Platform/Unicode/Graphemes.hpp"

namespace kivo::llm_context_tools::testing {
namespace {

namespace fs = std::filesystem;

using provider_message::MessageToolCall;
using provider_message::MessageToolResult;

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened reads
// as an empty string, so a missing file shows up as a text mismatch.
std::string readText(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(input), {});
}

// lstat reports on a symbolic link itself, not on its target. The mask drops the file type and
// keeps the permission bits with setuid, setgid and sticky, so a stray special bit fails the
// comparison too.
unsigned mode(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// is on disk when the function returns.
void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Each test gets its own random root, so runs do not see each other's files. The members build on
// one another in declaration order: root, then directory, then the tool that takes it. The
// directory is not created here, which lets a test check that a call wrote nothing.
struct DecompressContextToolTest : ContextToolTest {
  fs::path root = fs::path(::testing::TempDir()) / ("decompress-" + UUID::random().uuidString());
  fs::path directory = root / "decompressed";
  DecompressContextTool tool{"decompress_context", source, directory};

  fs::path fileOf(int blockID) const {
    return directory / conversation.uuidString() / (test::uuid(blockID).uuidString() + ".md");
  }

  // remove_all deletes symbolic links without following them, and a root that was never created is
  // no error.
  void TearDown() override { fs::remove_all(root); }
};

// Contains hex letters, so that changing its case really changes the text the tool has to parse.
const UUID tierTwoID = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// Two tier-1 blocks that share message 3, folded into a tier-2 block; message 4 has been deleted.
void fillWithTierTwoBlock(FakeSource& source) {
  // Covers the parts of a message a restored file can show besides its content: reasoning, a tool
  // call with an error result and a call that has no result yet.
  auto assistant = message(2, MessageRole::assistant, "");
  assistant.reasoningContent = "think\ntwice";
  assistant.toolCalls = std::vector<MessageToolCall>{
      MessageToolCall{.id = "c1",
                      .name = "run_command",
                      .arguments = R"({"cmd":"make"})",
                      .result = MessageToolResult{.content = "exit 2", .isError = true}},
      MessageToolCall{.id = "c2", .name = "ls", .arguments = "{}"},
  };
  auto call = message(3, MessageRole::assistant, "");
  call.toolCalls = std::vector<MessageToolCall>{MessageToolCall{
      .id = "c3", .name = "read_file", .arguments = "{}", .result = MessageToolResult{.content = "ok"}}};
  // Message 4 is named by a block below but absent here, so its lookup returns nothing.
  source.stored = {message(1, MessageRole::user, "Build it.\nPlease."), assistant, call,
                   message(5, MessageRole::tool, "done")};
  // Both source blocks are inactive, so the lineage can be followed only if inactive blocks are
  // considered. Their lists 1, 2, 3 and 3, 4, 5 merge into the five ids 1 to 5.
  const auto first = block(101, 1, "first", 3, {test::uuid(1), test::uuid(2), test::uuid(3)}, {}, false);
  const auto second = block(102, 1, "second", 5, {test::uuid(3), test::uuid(4), test::uuid(5)}, {}, false);
  // Names source blocks but no messages of its own; its messages are reachable only through the
  // two tier-1 blocks.
  auto tierTwo = block(103, 2, "line one\nline two", 5, {}, {first.id, second.id});
  tierTwo.id = tierTwoID;
  source.blocks[conversation] = {first, second, tierTwo};
}

TEST_F(DecompressContextToolTest, RestoresTheLineageOfATierTwoBlockToAPrivateFile) {
  fillWithTierTwoBlock(*source);
  // Lower case, with blanks and a line break around it.
  std::string typed = tierTwoID.uuidString();
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto result = call(tool, Json{{"blockID", " " + typed + "\n"}});

  const std::string id = tierTwoID.uuidString();
  const fs::path file = directory / conversation.uuidString() / (id + ".md");
  // Message 3 appears once although two blocks name it, and message 4 leaves no heading. The id is
  // in upper case again, although it was typed in lower case.
  const std::string expectedFile = "# Decompressed context block " + id +
                                   "\n\nTier: 2\nCovered through message: " + test::uuid(5).uuidString() +
                                   "\n\n## Summary\n\nline one\nline two\n\n## Original messages\n\n"
                                   "### [user] " +
                                   test::uuid(1).uuidString() +
                                   "\n\nBuild it.\nPlease.\n\n"
                                   "### [assistant] " +
                                   test::uuid(2).uuidString() +
                                   "\n\nReasoning:\nthink\ntwice\n\n"
                                   "Tool call run_command: {\"cmd\":\"make\"}\nTool result (error): exit 2\n\n"
                                   "Tool call ls: {}\n\n"
                                   "### [assistant] " +
                                   test::uuid(3).uuidString() +
                                   "\n\nTool call read_file: {}\nTool result: ok\n\n"
                                   "### [tool] " +
                                   test::uuid(5).uuidString() + "\n\ndone\n";
  EXPECT_EQ(readText(file), expectedFile);
  // Four messages are counted: five distinct ids less the deleted one. The file text is below the
  // preview limit, so it follows in full without a truncation marker.
  EXPECT_EQ(result.content, "## Context Block Decompressed \U0001F4C2\n\nRestored 4 original message(s) from block " +
                                id + " (tier 2).\n\n- **File**: " + file.string() +
                                "\n- **Covered through message**: " + test::uuid(5).uuidString() +
                                "\n\nRead the file to inspect the full source text. The originals were not added "
                                "back to the conversation.\n\n### Preview\n\n" +
                                expectedFile);
  EXPECT_FALSE(result.isError);
  // One lookup per lineage message, the deleted one included.
  EXPECT_EQ(source->lookups, 5);
  // The file can be read and written by its owner only, and the folder entered by its owner only,
  // since they hold conversation text.
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(mode(file.parent_path()), 0700u);
}

TEST_F(DecompressContextToolTest, RestoringAgainReplacesTheFileAndInactiveBlocksRestoreToo) {
  fillWithTierTwoBlock(*source);
  call(tool, Json{{"blockID", test::uuid(101).uuidString()}});
  // Changes message 1 between the two calls, so the second file can contain the new text only if
  // the messages are looked up again.
  source->stored[0].content = "edited";
  const auto result = call(tool, Json{{"blockID", test::uuid(101).uuidString()}});
  EXPECT_NE(
      result.content.find("Restored 3 original message(s) from block " + test::uuid(101).uuidString() + " (tier 1)."),
      std::string::npos);
  EXPECT_NE(readText(fileOf(101)).find("\n\nedited\n\n"), std::string::npos);
  // A single directory entry shows that the second run neither added another name nor left a
  // temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(fileOf(101).parent_path()), fs::directory_iterator()), 1);
}

TEST_F(DecompressContextToolTest, ABlockWithoutLineageIsAnsweredWithItsSummaryAndWritesNothing) {
  // Neither source messages nor source blocks are given, and this is what marks the block as
  // having no lineage.
  source->blocks[conversation] = {block(104, 1, "rolled\nup", 1)};
  const auto result = call(tool, Json{{"blockID", test::uuid(104).uuidString()}});
  EXPECT_EQ(result.content, "## Block Has No Restorable Lineage\n\nBlock " + test::uuid(104).uuidString() +
                                " (tier 1) was migrated from the legacy rolling summary, which did not record "
                                "per-message lineage. Its original messages cannot be reconstructed. Use "
                                "`search_context` to look for the detail you need, or read the block summary "
                                "below:\n\nrolled\nup");
  EXPECT_FALSE(result.isError);
  // Not even the base directory may appear, so this answer has to be given before any folder is
  // created.
  EXPECT_FALSE(fs::exists(directory));
}

TEST_F(DecompressContextToolTest, ABlockWhoseMessagesAreAllGoneStillGetsItsFile) {
  // The lineage names two messages but the source stores none. That differs from having no
  // lineage: the file is still written, with its message section empty.
  source->blocks[conversation] = {block(105, 1, "s", 2, {test::uuid(1), test::uuid(2)})};
  const auto result = call(tool, Json{{"blockID", test::uuid(105).uuidString()}});
  EXPECT_NE(result.content.find("Restored 0 original message(s)"), std::string::npos);
  EXPECT_TRUE(readText(fileOf(105)).ends_with("\n\n## Summary\n\ns\n\n## Original messages\n"));
}

TEST_F(DecompressContextToolTest, ThePreviewShowsAtMostTwelveHundredCharacters) {
  // A summary of "é" that makes the file text exactly `length` characters long.
  auto blockOfLength = [](std::size_t length) {
    auto restored = block(106, 1, "", 1, {test::uuid(1)});
    // Measures the text with an empty summary, then adds one character at a time up to the wanted
    // length. Each "é" takes two bytes in UTF-8, so the text of 1200 characters is longer than
    // 1200 bytes and a limit counted in bytes would fail. Message 1 is not stored, so the written
    // file matches fileText() with no messages.
    const std::size_t header = platform::unicode::graphemeCount(DecompressContextTool::fileText(restored, {}));
    for (std::size_t n = header; n < length; ++n) restored.summary += "\u00E9";
    return restored;
  };
  const std::string marker = "\n\u2026[preview truncated; read the file for full text]";
  // The two sides of the limit: 1200 characters are shown whole, 1201 are cut to the first 1200
  // and followed by the marker.
  for (const std::size_t length : {std::size_t{1200}, std::size_t{1201}}) {
    source->blocks[conversation] = {blockOfLength(length)};
    const auto content = call(tool, Json{{"blockID", test::uuid(106).uuidString()}}).content;
    const std::string fileText = readText(fileOf(106));
    // Guards the setup: if the padding missed the wanted length, the comparison below would no
    // longer test the limit.
    ASSERT_EQ(platform::unicode::graphemeCount(fileText), length);
    // 13 is the length of the heading searched for, eleven characters and two line breaks, so the
    // preview starts right after it.
    const std::string preview = content.substr(content.find("### Preview\n\n") + 13);
    EXPECT_EQ(preview, length == 1200 ? fileText : platform::unicode::graphemePrefix(fileText, 1200) + marker);
  }
}

TEST_F(DecompressContextToolTest, FailuresAreCheckedInOrder) {
  const std::string prefix = "Failed to execute 'decompress_context': ";
  const std::string invalid = prefix + "Missing or invalid 'blockID' argument";
  source->blocks[conversation] = {block(104, 1, "legacy", 1)};
  source->blocks[otherConversation] = {block(107, 1, "elsewhere", 1, {test::uuid(1)})};
  // A missing argument, a number, an empty string and a text that is no UUID all give the same
  // error. The last value wraps the id of an existing block in braces, so it is rejected for its
  // form, not because the block is unknown.
  for (const Json& bad : {Json::object(), Json{{"blockID", 7}}, Json{{"blockID", ""}}, Json{{"blockID", "block-7"}},
                          Json{{"blockID", "{" + test::uuid(104).uuidString() + "}"}}}) {
    EXPECT_EQ(failure(tool, bad), invalid) << bad.dump();
  }

  // Without a directory, a bad id is still reported first. Block 104 exists and has no lineage, so
  // the storage error shows that storage is checked before the answer for such blocks is given.
  const DecompressContextTool withoutStorage("decompress_context", source, std::nullopt);
  EXPECT_EQ(failure(withoutStorage, Json{{"blockID", 7}}), invalid);
  EXPECT_EQ(failure(withoutStorage, Json{{"blockID", test::uuid(104).uuidString()}}),
            prefix + "Decompression storage is unavailable");

  // Block 107 exists, but under the other conversation, and has to be reported as not found here.
  EXPECT_EQ(failure(tool, Json{{"blockID", test::uuid(107).uuidString()}}),
            prefix + "Block " + test::uuid(107).uuidString() + " was not found in this conversation");

  // The conversation's folder cannot be made where a file stands.
  source->blocks[conversation] = {block(108, 1, "s", 1, {test::uuid(1)})};
  writeText(directory / conversation.uuidString(), "not a folder");
  const auto writeFailure = failure(tool, Json{{"blockID", test::uuid(108).uuidString()}});
  EXPECT_TRUE(writeFailure.starts_with(prefix + "Could not write decompressed file: ")) << writeFailure;
  // Some text must follow the prefix, so the cause of the failure is not lost; its wording depends
  // on the platform and is not compared.
  EXPECT_GT(writeFailure.size(), (prefix + "Could not write decompressed file: ").size());
}

TEST_F(DecompressContextToolTest, RemovingAConversationsFilesNeverLeavesItsFolder) {
  const fs::path outside = root / "outside";
  writeText(outside / "keep.txt", "keep");
  const fs::path folder = directory / conversation.uuidString();
  writeText(folder / "A.md", "a");
  writeText(folder / "nested" / "B.md", "b");
  // Links to a folder and to a file outside, so that a removal that followed either one would
  // destroy keep.txt.
  fs::create_directory_symlink(outside, folder / "link-to-folder");
  fs::create_symlink(outside / "keep.txt", folder / "link-to-file");
  writeText(directory / otherConversation.uuidString() / "C.md", "c");

  // Starts with an error set, so the check after the call proves that success clears it.
  std::error_code error = std::make_error_code(std::errc::io_error);
  removeDecompressedFiles(directory, conversation, error);
  EXPECT_FALSE(error) << error.message();
  // symlink_status looks at the entry itself; plain exists() would follow a link and report a
  // dangling one as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(readText(outside / "keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(directory / otherConversation.uuidString() / "C.md"));

  // The conversation's folder itself a link: the link goes, what it points at stays.
  fs::create_directory_symlink(outside, folder);
  removeDecompressedFiles(directory, conversation, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(readText(outside / "keep.txt"), "keep");

  // Nothing there: no error.
  removeDecompressedFiles(directory, conversation, error);
  // Here the base directory exists and only the conversation's folder is missing; in the next call
  // the base directory is missing too.
  EXPECT_FALSE(error);
  removeDecompressedFiles(root / "missing", conversation, error);
  EXPECT_FALSE(error);
}

}  // namespace
}  // namespace kivo::llm_context_tools::testing
