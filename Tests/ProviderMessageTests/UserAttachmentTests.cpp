#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "MessageTestSupport.hpp"
#include "Platform/Foundation/Encoding.hpp"
#include "Platform/Json/Json.hpp"
#include "ProviderMessage/UserAttachmentMetadata.hpp"
#include "ProviderMessage/UserAttachmentSnapshotStore.hpp"
#include "ProviderMessage/UserFileAttachmentLoader.hpp"
#include "Support/TestEnvironment.hpp"

using namespace kivo::provider_message;
using namespace message_test;
namespace fs = std::filesystem;

namespace {

const std::string kZipBytes = "PK\x03\x04 zipped";
const std::string kLongNoticeTail =
    "\nUse the local run_command tool to inspect this file. For ZIP archives, list the entries first, then extract "
    "the needed files to a temporary directory and read their contents. Do not execute files from the archive.";

std::string base64(const std::string& bytes) {
  return kivo::platform::foundation::base64Encode(kivo::platform::foundation::asBytes(bytes));
}

std::string readAll(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

void writeAll(const fs::path& file, const std::string& contents) { std::ofstream(file, std::ios::binary) << contents; }

UserFileAttachment binaryAttachment(std::string fileName = "archive.zip") {
  return UserFileAttachment{.id = UUID::random(),
                            .fileName = std::move(fileName),
                            .mimeType = "application/zip",
                            .base64Data = base64(kZipBytes)};
}

UserFileAttachment textAttachment(std::string fileName, std::string text) {
  return UserFileAttachment{.id = UUID::random(),
                            .fileName = std::move(fileName),
                            .mimeType = "text/plain",
                            .base64Data = base64(text),
                            .textContent = std::move(text)};
}

class UserAttachmentTest : public ::testing::Test {
 protected:
  fs::path snapshots = kivo::test::makeTempDirectory("snapshots") / "KivoAttachmentSnapshots";
};

}  // namespace

TEST_F(UserAttachmentTest, PromptTextWrapsEachAttachmentInEscapedTags) {
  EXPECT_EQ(UserAttachmentMetadata::appendingFileAttachments({}, "", snapshots, true), "");
  EXPECT_EQ(UserAttachmentMetadata::appendingFileAttachments({}, "hi <b>", snapshots, true), "hi <b>");

  const auto text = textAttachment(R"(a&b "c" <d>.txt)", R"(x < y && "q" &amp; z>)");
  EXPECT_EQ(UserAttachmentMetadata::appendingFileAttachments({text}, "", snapshots, false),
            "<attached_file name=\"a&amp;b &quot;c&quot; &lt;d&gt;.txt\" mime_type=\"text/plain\">\n"
            "x &lt; y &amp;&amp; \"q\" &amp;amp; z&gt;\n"
            "</attached_file>");

  const auto empty = textAttachment("empty.txt", "");
  EXPECT_EQ(UserAttachmentMetadata::appendingFileAttachments({empty, empty}, "Look <here>", snapshots, false),
            "Look <here>\n\n"
            "<attached_file name=\"empty.txt\" mime_type=\"text/plain\">\n\n</attached_file>\n\n"
            "<attached_file name=\"empty.txt\" mime_type=\"text/plain\">\n\n</attached_file>");
}

TEST_F(UserAttachmentTest, BinaryNoticesNameTheSnapshotOrTheLocalPath) {
  auto binary = binaryAttachment();
  binary.mimeType = "application/x-<odd>";
  const std::string tag = "<attached_file name=\"archive.zip\" mime_type=\"application/x-&lt;odd&gt;\">\n";

  EXPECT_EQ(UserAttachmentMetadata::appendingFileAttachments({binary}, "", snapshots, false),
            tag + "[Binary file attachment; content is not decoded. MIME type: application/x-<odd>]\n</attached_file>");

  binary.localPath = "/home/u/a&b/archive.zip";
  EXPECT_EQ(UserAttachmentMetadata::appendingFileAttachments({binary}, "", snapshots, false),
            tag +
                "[Binary file; content is not decoded. MIME type: application/x-<odd>]\nLocal file path: "
                "/home/u/a&amp;b/archive.zip" +
                kLongNoticeTail + "\n</attached_file>");

  const fs::path snapshot = snapshots / (binary.id.uuidString() + "-archive.zip");
  EXPECT_EQ(UserAttachmentMetadata::appendingFileAttachments({binary}, "", snapshots, true),
            tag + "[Binary file; content is not decoded. MIME type: application/x-<odd>]\nLocal file path: " +
                snapshot.string() + kLongNoticeTail + "\n</attached_file>");
  EXPECT_EQ(readAll(snapshot), kZipBytes);

  for (const std::optional<std::string>& data :
       {std::optional<std::string>(), std::optional<std::string>("not base64!")}) {
    binary.base64Data = data;
    EXPECT_NE(UserAttachmentMetadata::appendingFileAttachments({binary}, "", snapshots, true)
                  .find("Local file path: /home/u/a&amp;b/archive.zip"),
              std::string::npos);
  }
}

TEST_F(UserAttachmentTest, TextAttachmentsNeverGetSnapshots) {
  const auto text = textAttachment("notes.txt", std::string(5000, 'n'));
  const std::string prompt = UserAttachmentMetadata::appendingFileAttachments({text}, "", snapshots, true);
  EXPECT_NE(prompt.find(std::string(5000, 'n')), std::string::npos);
  EXPECT_FALSE(fs::exists(snapshots));
}

TEST_F(UserAttachmentTest, SnapshotNamesKeepOnlySafeCharactersOfTheLastComponent) {
  const struct {
    const char* fileName;
    std::optional<std::string> safeName;
  } cases[] = {
      {"dir/sub/report.final.pdf", "report.final.pdf"},
      {"dir/sub/", "sub"},
      {"$(rm -rf ~); `x` 'q'.zip", "__rm_-rf______x___q_.zip"},
      {"报告 2024.zip", "___2024.zip"},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [fileName, safeName] : cases) {
    const auto attachment = binaryAttachment(fileName);
    const auto name = UserAttachmentSnapshotStore::snapshotFileName(attachment);
    EXPECT_EQ(name, safeName ? std::optional(attachment.id.uuidString() + "-" + *safeName) : std::nullopt) << fileName;
    EXPECT_EQ(UserAttachmentSnapshotStore::materialize(attachment, snapshots).has_value(), safeName.has_value());
  }
}

TEST_F(UserAttachmentTest, SnapshotsAreReusedOnlyWhenTheyHoldTheSameBytes) {
  const auto attachment = binaryAttachment();
  const auto location = UserAttachmentSnapshotStore::materialize(attachment, snapshots);
  ASSERT_TRUE(location);
  EXPECT_EQ(*location, snapshots / (attachment.id.uuidString() + "-archive.zip"));
  struct stat folder {};
  ASSERT_EQ(::stat(snapshots.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  struct stat first {};
  ASSERT_EQ(::stat(location->c_str(), &first), 0);
  EXPECT_EQ(first.st_mode & 0777, 0600u);

  // The same bytes: reused as they are.
  EXPECT_EQ(UserAttachmentSnapshotStore::materialize(attachment, snapshots), location);
  struct stat second {};
  ASSERT_EQ(::stat(location->c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);

  // Anything else is replaced, not trusted.
  writeAll(*location, "tampered");
  EXPECT_EQ(UserAttachmentSnapshotStore::materialize(attachment, snapshots), location);
  EXPECT_EQ(readAll(*location), kZipBytes);
}

TEST_F(UserAttachmentTest, APlantedLinkOrSpecialFileIsReplacedWithoutBeingFollowed) {
  const auto attachment = binaryAttachment();
  ASSERT_TRUE(UserAttachmentSnapshotStore::materialize(binaryAttachment(), snapshots));  // creates the folder
  const fs::path location = snapshots / (attachment.id.uuidString() + "-archive.zip");
  const fs::path victim = kivo::test::makeTempDirectory("victim") / "victim.txt";
  writeAll(victim, "precious");
  fs::create_symlink(victim, location);
  EXPECT_EQ(UserAttachmentSnapshotStore::materialize(attachment, snapshots), location);
  EXPECT_EQ(readAll(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(location));
  EXPECT_EQ(readAll(location), kZipBytes);

  const auto second = binaryAttachment();
  const fs::path pipe = snapshots / (second.id.uuidString() + "-archive.zip");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(UserAttachmentSnapshotStore::materialize(second, snapshots), pipe);  // does not block on the FIFO
  EXPECT_TRUE(fs::is_regular_file(pipe));
}

TEST_F(UserAttachmentTest, SnapshotsNeedAPrivateAbsoluteFolder) {
  const auto attachment = binaryAttachment();
  EXPECT_FALSE(UserAttachmentSnapshotStore::materialize(attachment, "relative/folder"));
  EXPECT_FALSE(UserAttachmentSnapshotStore::materialize(attachment, ""));
  const fs::path shared = kivo::test::makeTempDirectory("shared");
  fs::permissions(shared, fs::perms::all);
  EXPECT_FALSE(UserAttachmentSnapshotStore::materialize(attachment, shared));
  const fs::path linked = kivo::test::makeTempDirectory("link") / "folder";
  fs::create_directory_symlink(kivo::test::makeTempDirectory("target"), linked);
  EXPECT_FALSE(UserAttachmentSnapshotStore::materialize(attachment, linked));

  const fs::path standard = UserAttachmentSnapshotStore::defaultDirectory();
  EXPECT_EQ(standard.filename(), "KivoAttachmentSnapshots");
  EXPECT_TRUE(standard.is_absolute());
}

// Ways in which someone else could change what a folder or a file holds.
struct Exposure {
  const char* name;
  mode_t mode;
  bool ownedByAnotherUser;
};

// Gives `path` the exposure; false when this process may not hand the path to another user.
bool expose(const fs::path& path, const Exposure& exposure) {
  if (::chmod(path.c_str(), exposure.mode) != 0) return false;
  return !exposure.ownedByAnotherUser || (::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0);
}

TEST_F(UserAttachmentTest, AFolderOthersCanWriteToOrOwnGetsNoSnapshot) {
  const auto attachment = binaryAttachment();
  for (const Exposure& exposure : {Exposure{"group-writable", 0770, false}, Exposure{"writable by others", 0703, false},
                                   Exposure{"another user's", 0700, true}}) {
    SCOPED_TRACE(exposure.name);
    const fs::path folder = kivo::test::makeTempDirectory("exposed");
    if (!expose(folder, exposure)) continue;  // only root can give a folder away
    EXPECT_EQ(UserAttachmentSnapshotStore::materialize(attachment, folder), std::nullopt);
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

TEST_F(UserAttachmentTest, ASnapshotOthersCanWriteToOrOwnIsRewrittenNotReused) {
  for (const Exposure& exposure : {Exposure{"group-writable", 0620, false}, Exposure{"writable by others", 0602, false},
                                   Exposure{"another user's", 0600, true}}) {
    SCOPED_TRACE(exposure.name);
    const auto attachment = binaryAttachment();
    const auto location = UserAttachmentSnapshotStore::materialize(attachment, snapshots);
    ASSERT_TRUE(location);
    if (!expose(*location, exposure)) continue;  // only root can give a file away
    struct stat before {};
    ASSERT_EQ(::stat(location->c_str(), &before), 0);

    EXPECT_EQ(UserAttachmentSnapshotStore::materialize(attachment, snapshots), location);

    struct stat after {};
    ASSERT_EQ(::stat(location->c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(after.st_uid, ::geteuid());
    EXPECT_EQ(readAll(*location), kZipBytes);
  }
}

TEST_F(UserAttachmentTest, MetadataCodecWritesArraysAndReadsBadTextAsEmpty) {
  EXPECT_EQ(UserAttachmentMetadata::encodeImageAttachments({}), (MessageMetadata{{"imageAttachments", "[]"}}));
  const UserImageAttachment image{.id = UUID::random(), .mimeType = "image/png", .base64Data = "AAAA"};
  const MessageMetadata imageEntry = UserAttachmentMetadata::encodeImageAttachments({image});
  const auto stored = kivo::platform::json::parse(imageEntry.at("imageAttachments"));
  EXPECT_EQ(stored[0]["id"], image.id.uuidString());
  EXPECT_FALSE(stored[0].contains("fileName"));
  EXPECT_EQ(UserAttachmentMetadata::decodeImageAttachments(imageEntry), std::vector{image});

  const auto file = textAttachment("a.txt", "abc");
  const MessageMetadata fileEntry = UserAttachmentMetadata::encodeFileAttachments({file});
  EXPECT_EQ(UserAttachmentMetadata::decodeFileAttachments(fileEntry), std::vector{file});
  EXPECT_FALSE(kivo::platform::json::parse(fileEntry.at("fileAttachments"))[0].contains("localPath"));

  for (const char* text : {"{}", "[1]", R"([{"id": "not-a-uuid", "mimeType": "m", "base64Data": ""}])", "[",
                           R"([{"mimeType": "m", "base64Data": ""}])"}) {
    EXPECT_TRUE(UserAttachmentMetadata::decodeImageAttachments({{"imageAttachments", text}}).empty()) << text;
  }
  EXPECT_TRUE(UserAttachmentMetadata::decodeFileAttachments({}).empty());
}

TEST_F(UserAttachmentTest, ExtractionReadsOnlyTheLastUserMessage) {
  const UUID conversation = UUID::random();
  const UserImageAttachment image{.id = UUID::random(), .mimeType = "image/png", .base64Data = "AAAA"};
  Message earlier = makeMessage(conversation, 1);
  earlier.metadata = UserAttachmentMetadata::encodeImageAttachments({image});
  Message latest = makeMessage(conversation, 2);
  Message answer = makeMessage(conversation, 3, MessageRole::assistant);
  answer.metadata = UserAttachmentMetadata::encodeImageAttachments({image});

  EXPECT_EQ(UserAttachmentMetadata::extractImageAttachments({earlier, answer}), std::vector{image});
  EXPECT_TRUE(UserAttachmentMetadata::extractImageAttachments({earlier, latest, answer}).empty());
  EXPECT_TRUE(UserAttachmentMetadata::extractFileAttachments({}).empty());
}

TEST_F(UserAttachmentTest, LoadingReadsBytesTextAndType) {
  const fs::path folder = kivo::test::makeTempDirectory("files");
  writeAll(folder / "Notes.MD", "# Title\n");
  writeAll(folder / "blob.bin", std::string("\xff\xfe\x00", 3));
  writeAll(folder / "empty", "");

  const UserFileAttachment notes = UserFileAttachmentLoader::load(folder / "Notes.MD");
  EXPECT_EQ(notes.fileName, "Notes.MD");
  EXPECT_EQ(notes.mimeType, "text/markdown");
  EXPECT_EQ(notes.textContent, "# Title\n");
  EXPECT_EQ(notes.base64Data, base64("# Title\n"));
  EXPECT_EQ(notes.localPath, (folder / "Notes.MD").string());

  const UserFileAttachment blob = UserFileAttachmentLoader::load(folder / "blob.bin");
  EXPECT_FALSE(blob.textContent);
  EXPECT_EQ(blob.mimeType, "application/octet-stream");
  EXPECT_EQ(blob.base64Data, base64(std::string("\xff\xfe\x00", 3)));

  const UserFileAttachment empty = UserFileAttachmentLoader::load(folder / "empty");
  EXPECT_EQ(empty.textContent, "");
  EXPECT_EQ(empty.mimeType, "application/octet-stream");
  EXPECT_NE(empty.id, notes.id);

  EXPECT_THROW(UserFileAttachmentLoader::load(folder / "missing.txt"), fs::filesystem_error);
  EXPECT_EQ(UserFileAttachmentLoader::mimeType("PNG"), "image/png");
  EXPECT_EQ(UserFileAttachmentLoader::mimeType("docx"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
}
