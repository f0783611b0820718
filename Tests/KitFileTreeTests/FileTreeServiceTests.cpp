#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KitFileTree/FileTreeService.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_file_tree {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> names(const std::vector<fs::path>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) result.push_back(item.filename().string());
  return result;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> result;
  for (const auto& entry : fs::directory_iterator(folder)) result.push_back(entry.path().filename().string());
  std::sort(result.begin(), result.end());
  return result;
}

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

TEST(FileTreeService, ListsFoldersFirstThenNamesInNaturalOrderWithoutClutter) {
  const auto folder = kivo::test::makeTempDirectory("tree");
  for (const auto* name : {"b", "B10", "B9", ".DS_Store", ".gitignore", "a.txt"}) writeFile(folder / name, "");
  fs::create_directory(folder / "zeta");
  fs::create_directory(folder / "Alpha");
  fs::create_directory(folder / ".git");
  fs::create_directory_symlink(folder / "zeta", folder / "link-to-zeta");

  EXPECT_EQ(names(FileTreeService::children(folder)),
            (std::vector<std::string>{"Alpha", "zeta", ".gitignore", "a.txt", "b", "B9", "B10", "link-to-zeta"}));
  EXPECT_EQ(FileTreeService::children(folder).front(), folder / "Alpha");
  EXPECT_EQ(names(FileTreeService::sortedForDisplay({folder / ".DS_Store", folder / "missing", folder / ".git"}, {})),
            (std::vector<std::string>{".git", ".DS_Store", "missing"}));

  fs::create_directory(folder / "empty");
  EXPECT_TRUE(FileTreeService::children(folder / "empty").empty());
  EXPECT_THROW(FileTreeService::children(folder / "absent"), fs::filesystem_error);
}

TEST(FileTreeService, NamesIconsByKindAndExtension) {
  const struct {
    std::string extension;
    std::string icon;
  } cases[] = {{"PNG", "photo"}, {"rs", "gearshape"}, {"tsx", "curlybraces"}, {"Dockerfile", "shippingbox"},
               {"", "doc"},      {"unknown", "doc"}};
  for (const auto& testCase : cases)
    EXPECT_EQ(FileTreeService::iconNameForExtension(testCase.extension), testCase.icon) << testCase.extension;

  const auto folder = kivo::test::makeTempDirectory("tree");
  fs::create_directory(folder / "Icons.xcassets");
  writeFile(folder / "data.JSON", "{}");
  writeFile(folder / ".gitignore", "");
  EXPECT_EQ(FileTreeService::iconName(folder / "Icons.xcassets"), "folder.fill");
  EXPECT_EQ(FileTreeService::iconName(folder / "data.JSON"), "brace");
  EXPECT_EQ(FileTreeService::iconName(folder / ".gitignore"), "arrow.triangle.branch");
  EXPECT_EQ(FileTreeService::displayName(folder / "Icons.xcassets/"), "Icons.xcassets");
}

TEST(FileTreeService, DatesItemsRelativeToNow) {
  const auto file = kivo::test::makeTempDirectory("tree") / "dated.txt";
  writeFile(file, "x");
  const timespec times[2] = {{1700000000, 0}, {1700000000, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(FileTreeService::modificationDate(file), std::chrono::system_clock::from_time_t(1700000000) + 500ms);
  EXPECT_EQ(FileTreeService::modificationDate(file.parent_path() / "absent"), std::nullopt);

  const auto now = std::chrono::system_clock::from_time_t(1700000000);
  EXPECT_EQ(FileTreeService::relativeDateText(std::nullopt), "");
  EXPECT_EQ(FileTreeService::relativeDateText(now - 2h - 5min, now, "en_US"), "2 hr. ago");
  EXPECT_EQ(FileTreeService::relativeDateText(now + 3 * 24h, now, "en_US"), "in 3 days");
  EXPECT_EQ(FileTreeService::relativeDateText(now - 45s, now, "en_US"), "45 sec. ago");
}

TEST(FileTreeService, CreatesAndRenamesOnlyUnderValidFreeNames) {
  const auto folder = kivo::test::makeTempDirectory("tree");
  writeFile(folder / "kept.txt", "keep me");
  fs::create_directory(folder / "sub");

  for (const auto* name : {"", ".", "..", "a/b", "../escape"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileTreeService::createFile(folder, name), std::nullopt);
    EXPECT_EQ(FileTreeService::createFolder(folder, name), std::nullopt);
    EXPECT_EQ(FileTreeService::rename(folder / "kept.txt", name), std::nullopt);
  }
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"kept.txt", "sub"}));

  EXPECT_EQ(FileTreeService::createFile(folder, "kept.txt"), std::nullopt);
  EXPECT_EQ(FileTreeService::rename(folder / "sub", "kept.txt"), std::nullopt);
  EXPECT_EQ(FileTreeService::createFolder(folder / "absent", "child"), std::nullopt);
  std::ifstream kept(folder / "kept.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");

  EXPECT_EQ(FileTreeService::createFile(folder, " new file "), folder / " new file ");
  EXPECT_EQ(fs::file_size(folder / " new file "), 0u);
  EXPECT_EQ(FileTreeService::createFolder(folder, "made"), folder / "made");
  EXPECT_EQ(FileTreeService::rename(folder / "kept.txt", "moved.txt"), folder / "moved.txt");
  EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{" new file ", "made", "moved.txt", "sub"}));
}

TEST(FileTreeService, MovesItemsToTheUsersTrash) {
  const auto folder = kivo::test::makeTempDirectory("tree");
  writeFile(folder / "unwanted.txt", "bye");
  EXPECT_FALSE(FileTreeService::moveToTrash(folder / "absent.txt"));
  ASSERT_TRUE(FileTreeService::moveToTrash(folder / "unwanted.txt"));
  EXPECT_FALSE(fs::exists(folder / "unwanted.txt"));

  const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
  bool found = false;
  for (const auto& entry : fs::directory_iterator(trash / "files"))
    found = found || entry.path().filename().string().starts_with("unwanted");
  EXPECT_TRUE(found);
  EXPECT_FALSE(fs::is_empty(trash / "info"));
}

}  // namespace
}  // namespace kivo::kit_file_tree
