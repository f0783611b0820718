#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Paths/FileChangeWatch.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::platform::paths {
namespace {

namespace fs = std::filesystem;

TEST(FileChangeWatch, AnswersTrueOnlyAfterTheDirectoryChanged) {
  const auto root = test::makeTempDirectory("watch");
  FileChangeWatch watch(root / "models.json");
  EXPECT_TRUE(watch.takeChange());  // the first question: read the file
  EXPECT_FALSE(watch.takeChange());
  EXPECT_FALSE(watch.takeChange());

  writeFileAtomically(root / "models.json", "{}");
  EXPECT_TRUE(watch.takeChange());
  EXPECT_FALSE(watch.takeChange());
  fs::remove(root / "models.json");
  EXPECT_TRUE(watch.takeChange());
  writeFileAtomically(root / "other.json", "{}");  // any entry of the directory counts
  EXPECT_TRUE(watch.takeChange());
  EXPECT_FALSE(watch.takeChange());
}

TEST(FileChangeWatch, WatchesOfOneDirectoryEachSeeTheChange) {
  const auto root = test::makeTempDirectory("watch");
  FileChangeWatch first(root / "a.json");
  auto second = std::make_unique<FileChangeWatch>(root / "b.json");
  EXPECT_TRUE(first.takeChange());
  EXPECT_TRUE(second->takeChange());
  writeFileAtomically(root / "a.json", "1");
  EXPECT_TRUE(second->takeChange());
  second.reset();  // the other watch of the directory keeps watching
  EXPECT_TRUE(first.takeChange());
  writeFileAtomically(root / "a.json", "2");
  EXPECT_TRUE(first.takeChange());
}

TEST(FileChangeWatch, AMissingOrReplacedDirectoryIsAskedAboutEveryTimeUntilItCanBeWatched) {
  const auto root = test::makeTempDirectory("watch");
  FileChangeWatch watch(root / "plugin" / "models.json");
  EXPECT_TRUE(watch.takeChange());
  EXPECT_TRUE(watch.takeChange());  // nothing to watch: the reader looks each time
  fs::create_directory(root / "plugin");
  EXPECT_TRUE(watch.takeChange());
  EXPECT_FALSE(watch.takeChange());

  fs::rename(root / "plugin", root / "old");
  fs::create_directory(root / "plugin");
  EXPECT_TRUE(watch.takeChange());
  writeFileAtomically(root / "plugin" / "models.json", "{}");  // seen in the new directory
  EXPECT_TRUE(watch.takeChange());
  writeFileAtomically(root / "old" / "models.json", "{}");
  EXPECT_FALSE(watch.takeChange());
}

}  // namespace
}  // namespace kivo::platform::paths
