#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "FileSystemTestSupport.hpp"
#include "KitFileSystem/WorkspaceDirectoryLister.hpp"
#include "KitFileSystem/WorkspaceFileReader.hpp"
#include "KitFileSystem/WorkspaceFileWriter.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_file_system {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::refusal;
using testing::writeBytes;
using Kind = WorkspaceFileReadResult::Kind;

const std::string skinToneThumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // one character, eight bytes

TEST(WorkspaceFileReader, ReadsImagesByTheirExtensionAndEverythingElseAsText) {
  const fs::path root = kivo::test::makeTempDirectory("reader");
  writeBytes(root / "Logo.PNG", "\x89PNG\r\n");
  writeBytes(root / "empty.png", "");
  writeBytes(root / "exact.txt", "ab" + skinToneThumb);
  writeBytes(root / "binary.dat", "\xFF\xFE\xFD\x00\xC0");
  const WorkspaceFileReader reader{3, {{"png", "image/png"}, {"gif", "image/gif"}, {"jpg", "image/jpeg"}}};

  EXPECT_EQ(reader.read((root / "Logo.PNG").string()),
            WorkspaceFileReadResult::makeImage(platform::foundation::toBytes("\x89PNG\r\n"), "image/png",
                                               (root / "Logo.PNG").string()));
  EXPECT_EQ(refusal([&] { reader.read((root / "empty.png").string()); }),
            "Image file is empty: " + (root / "empty.png").string());
  EXPECT_EQ(reader.read((root / "exact.txt").string()),
            WorkspaceFileReadResult::makeText("ab" + skinToneThumb, (root / "exact.txt").string(), false));
  EXPECT_EQ(reader.read((root / "binary.dat").string()),
            WorkspaceFileReadResult::makeNonUTF8((root / "binary.dat").string(), {"gif", "jpg", "png"}));
  EXPECT_EQ(refusal([&] { reader.read((root / "missing.txt").string()); }),
            "File does not exist: " + (root / "missing.txt").string());
  EXPECT_EQ(refusal([&] { reader.read(root.string() + "/"); }), "Path is a directory, not a file: " + root.string());

  writeBytes(root / "longer.txt", "ab" + skinToneThumb + "c");
  EXPECT_EQ(reader.read((root / "longer.txt").string()),
            WorkspaceFileReadResult::makeText("ab" + skinToneThumb, (root / "longer.txt").string(), true));
  const WorkspaceFileReader textOnly{100, {}};
  EXPECT_EQ(textOnly.read((root / "Logo.PNG").string()).kind, Kind::nonUTF8);  // a PNG is no text
  writeBytes(root / "picture.png", "looks like text");
  EXPECT_EQ(textOnly.read((root / "picture.png").string()).content, "looks like text");
}

TEST(WorkspaceFileWriter, CreatesParentsReplacesWholeFilesAndRefusesDirectories) {
  const fs::path root = kivo::test::makeTempDirectory("writer");
  const WorkspaceFileWriter writer;
  writer.write((root / "a" / "b" / "new.txt").string(), "first");
  EXPECT_EQ(readBytes(root / "a" / "b" / "new.txt"), "first");
  writer.write((root / "a" / "b" / "new.txt").string(), "");
  EXPECT_EQ(readBytes(root / "a" / "b" / "new.txt"), "");
  EXPECT_TRUE(fs::exists(root / "a" / "b" / "new.txt"));

  EXPECT_EQ(refusal([&] { writer.write((root / "a" / "b" / "new.txt" / "inner").string(), "x"); }),
            "Parent path is not a directory: " + (root / "a" / "b" / "new.txt").string());
  EXPECT_EQ(refusal([&] { writer.write((root / "a").string(), "x"); }),
            "Path is a directory, not a file: " + (root / "a").string());
}

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(WorkspaceDirectoryLister, ListsEntriesFlatOrBreadthFirstUpToOneMoreThanTheLimit) {
  const fs::path root = kivo::test::makeTempDirectory("lister");
  const WorkspaceDirectoryLister lister{2};
  fs::create_directories(root / "empty");
  fs::create_directories(root / "dots" / ".git");
  writeBytes(root / "dots" / ".hidden", "x");
  for (bool recursive : {false, true}) {
    EXPECT_EQ(lister.list((root / "empty").string(), recursive),
              (WorkspaceDirectoryListing{"(Empty directory)", 0, false}));
    EXPECT_EQ(lister.list((root / "dots").string(), recursive),
              (WorkspaceDirectoryListing{"(Empty directory)", 0, false}));
  }

  fs::create_directories(root / "five");
  for (const char* name : {"1", "2", "3", "4", "5"}) writeBytes(root / "five" / name, name);
  const auto truncated = lister.list((root / "five").string(), true);
  EXPECT_EQ(truncated.itemCount, 3);
  EXPECT_TRUE(truncated.truncated);
  EXPECT_TRUE(truncated.output.ends_with("\n... (Too many files, stopping list)\n"));
  EXPECT_EQ(sortedLines(truncated.output).size(), 4u);
  const auto flat = lister.list((root / "five").string(), false);
  EXPECT_EQ(sortedLines(flat.output), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(flat.itemCount, 5);
  EXPECT_FALSE(flat.truncated);

  fs::create_directories(root / "one");
  writeBytes(root / "one" / "only", "x");
  EXPECT_EQ(WorkspaceDirectoryLister{0}.list((root / "one").string(), true),
            (WorkspaceDirectoryListing{"only\n", 1, false}));

  fs::create_directories(root / "tree" / "a" / "b");
  writeBytes(root / "tree" / "a" / "b" / "c", "x");
  fs::create_directory_symlink(root / "five", root / "tree" / "link");
  const auto tree = WorkspaceDirectoryLister{100}.list((root / "tree" / "a").string(), true);
  EXPECT_EQ(tree, (WorkspaceDirectoryListing{"b/\nb/c\n", 2, false}));
  const auto withLink = WorkspaceDirectoryLister{100}.list((root / "tree").string(), true);
  EXPECT_EQ(sortedLines(withLink.output), (std::vector<std::string>{"a/", "a/b/", "a/b/c", "link"}));
  const std::string breadthFirst = "\n" + withLink.output;  // each line then starts after a line feed
  EXPECT_LT(breadthFirst.find("\na/\n"), breadthFirst.find("\na/b/\n"));
  EXPECT_LT(breadthFirst.find("\na/b/\n"), breadthFirst.find("\na/b/c\n"));
  EXPECT_EQ(sortedLines(lister.list((root / "tree").string(), false).output),
            (std::vector<std::string>{"a/", "link/"}));

  EXPECT_EQ(refusal([&] { lister.list((root / "one" / "only").string(), false); }),
            "Path is not a directory: " + (root / "one" / "only").string());
  EXPECT_EQ(refusal([&] { lister.list((root / "nothing").string(), true); }),
            "Path does not exist: " + (root / "nothing").string());
}

}  // namespace
}  // namespace kivo::kit_file_system
