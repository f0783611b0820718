/*
 * Runs the settings store against a real property list: each test makes a store in a temporary
 * directory, changes it through its own calls and then reads settings.plist separately to compare.
 * Changes reach the disk by an explicit flush, by a delayed write, at once for the last project
 * path, or when the store is released. The delay test moves a manual clock by hand, so it doesn't
 * depend on real time. Log capture counts the lines that failures leave behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KitFileTree/FileTreeStore.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Defaults/PropertyList.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_file_tree {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::defaults::DefaultsArray;
using platform::defaults::DefaultsDictionary;
using platform::defaults::DefaultsValue;

// Reads the file byte for byte. A file that can't be opened gives an empty string, so compare
// against known contents rather than against another read that may also have failed.
std::string fileBytes(const fs::path& file) {
  std::ifstream input(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(input), {});
}

// Parses the file afresh instead of asking a store, so it shows what was really written and not
// what is held in memory. A root of another type records a failure and yields an empty dictionary,
// which lets the caller's comparison still run.
DefaultsDictionary settingsOnDisk(const fs::path& directory) {
  auto root = platform::defaults::readPropertyListFile(directory / "settings.plist");
  EXPECT_TRUE(root.is<DefaultsDictionary>());
  return root.is<DefaultsDictionary>() ? *root.as<DefaultsDictionary>() : DefaultsDictionary{};
}

// Builds the stored form of a path list. Order counts in the comparisons, so list the paths in the
// order the file is expected to hold them.
DefaultsValue paths(std::vector<std::string> list) {
  DefaultsArray array(list.begin(), list.end());
  return DefaultsValue(std::move(array));
}

// Tells a replaced file from an untouched one: a new file put under the same name has another
// inode, while a write that never happened leaves it alone. 0 stands for a failed stat.
ino_t inodeOf(const fs::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Lines the store writes while it lives.
struct StoreLog : kivo::test::LogCapture {
  StoreLog() : LogCapture(category("file-tree-store")) {}
};

TEST(FileTreeStore, KeepsProjectsAndValuesAcrossStores) {
  // The two inner directories don't exist yet, so the store has to create the whole chain.
  const auto directory = kivo::test::makeTempDirectory("tree-store") / "plugin" / "nested";
  // Declared before both stores, so the line count at the end covers everything the test does.
  StoreLog log;
  {
    auto store = FileTreeStore::make(directory);
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_EQ(store->lastProjectPath(), std::nullopt);
    EXPECT_TRUE(store->expandedPaths("/a").empty());
    // Opening a store writes nothing; the file appears only with the first saved change.
    EXPECT_FALSE(fs::exists(directory / "settings.plist"));

    EXPECT_TRUE(store->setLastProjectPath("/a"));
    EXPECT_TRUE(store->insertExpandedPath("/a/src", "/a"));
    EXPECT_TRUE(store->insertExpandedPath("/a/src/x", "/a"));
    // "/A" is the bytes 2f 41 and "/a" is 2f 61, which gives the two separate keys expected below.
    EXPECT_TRUE(store->insertExpandedPath("/A/docs", "/A"));
    EXPECT_TRUE(store->removeExpandedPath("/A/docs", "/A"));
    store->flush();
  }
  // Project keys carry the path's bytes in hex, so paths that differ in case stay apart; a
  // project whose last path went away keeps an empty list.
  EXPECT_EQ(settingsOnDisk(directory), (DefaultsDictionary{{"last_project_path", DefaultsValue("/a")},
                                                           {"expanded_paths.2f61", paths({"/a/src", "/a/src/x"})},
                                                           {"expanded_paths.2f41", paths({})}}));

  auto reopened = FileTreeStore::make(directory);
  EXPECT_EQ(reopened->expandedPaths("/a"), (std::set<std::string>{"/a/src", "/a/src/x"}));
  EXPECT_TRUE(reopened->setValue(DefaultsValue(7), "window.width"));
  EXPECT_EQ(reopened->value("window.width"), DefaultsValue(7));
  // Typed reads don't convert: a stored number is no string.
  EXPECT_EQ(reopened->string("window.width"), std::nullopt);
  // Setting nullopt removes the key, and the typed accessor sees it because it reads the same key.
  EXPECT_TRUE(reopened->setValue(std::nullopt, "last_project_path"));
  EXPECT_EQ(reopened->lastProjectPath(), std::nullopt);
  EXPECT_TRUE(settingsOnDisk(directory).contains("expanded_paths.2f61"));

  // Text with a NUL cannot be encoded: the call fails and the file stays as it was.
  const auto before = fileBytes(directory / "settings.plist");
  // The length 3 keeps the NUL and the "b"; built from the literal alone, the string would end
  // after "a" and encode without trouble.
  EXPECT_FALSE(reopened->setValue(DefaultsValue(std::string("a\0b", 3)), "broken"));
  EXPECT_EQ(fileBytes(directory / "settings.plist"), before);
  EXPECT_FALSE(fs::exists(directory / "settings.tmp"));

  const auto lines = log.texts();
  // Only the failed encode logs; opening without a file, saving and reopening stay silent.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Encode file tree settings failed: "), std::string::npos);
}

TEST(FileTreeStore, WritesABurstOfChangesOnceASecondAfterTheLast) {
  const auto directory = kivo::test::makeTempDirectory("tree-store");
  const auto settings = directory / "settings.plist";
  auto clock = platform::async::ManualExecutor::make();
  auto store = FileTreeStore::make(directory, clock);
  // A synchronous call returns only after the queue has run the flush a timer enqueued before it.
  const auto drainQueue = [&] { store->value("none"); };

  // The changes fall at 0, 200 and 400 ms, and each one starts the second anew. At 1300 ms only
  // 900 ms have passed since the last, so no file may exist; at 1400 ms it must. A delay counted
  // from the first change would already have written at 1000 ms.
  store->insertExpandedPath("/p/a", "/p");
  clock->advance(200ms);
  store->insertExpandedPath("/p/b", "/p");
  clock->advance(200ms);
  store->insertExpandedPath("/p/c", "/p");
  clock->advance(900ms);
  drainQueue();
  EXPECT_FALSE(fs::exists(settings));
  clock->advance(100ms);
  drainQueue();
  ASSERT_TRUE(fs::exists(settings));
  EXPECT_EQ(settingsOnDisk(directory).at("expanded_paths.2f70"), paths({"/p/a", "/p/b", "/p/c"}));

  // flush() writes at once; the write armed by the same change then finds nothing to do.
  const auto firstWrite = inodeOf(settings);
  store->insertExpandedPath("/p/d", "/p");
  store->flush();
  const auto flushed = inodeOf(settings);
  EXPECT_NE(flushed, firstWrite);
  clock->advance(1s);
  drainQueue();
  EXPECT_EQ(inodeOf(settings), flushed);

  // Releasing the store writes what is pending; its disarmed timer does nothing afterwards.
  store->removeExpandedPath("/p/a", "/p");
  // Drops the test's only reference, so the file can be checked right after.
  store.reset();
  EXPECT_EQ(settingsOnDisk(directory).at("expanded_paths.2f70"), paths({"/p/b", "/p/c", "/p/d"}));
  // The clock outlives the store, so this passes the time at which the last change would have been
  // written.
  clock->advance(2s);
}

TEST(FileTreeStore, MovesAnUnreadableFileAsideAndStartsAfresh) {
  // The random bytes need their length, 5 escaped ones plus 7 letters, because the NUL in fourth
  // place would cut the string to three. Their expected log text is only the prefix, since the
  // rest depends on the parser.
  const struct {
    const char* name;
    std::string bytes;
    std::string logged;
  } cases[] = {
      {"array root", platform::defaults::serializeBinaryPropertyList(paths({"x"})),
       "Read file tree settings failed: root plist is not a dictionary"},
      {"random bytes", std::string("\x9c\x01\xff\x00\x42garbage", 12), "Read file tree settings failed: "},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto directory = kivo::test::makeTempDirectory("tree-store");
    // An earlier set-aside file is already there, so the move has to replace it. Both streams are
    // temporaries that close at the end of their statement, which puts the bytes on disk before
    // the store opens.
    std::ofstream(directory / "settings.corrupt.plist") << "older";
    std::ofstream(directory / "settings.plist", std::ios::binary) << testCase.bytes;
    StoreLog log;
    auto store = FileTreeStore::make(directory);

    EXPECT_TRUE(store->expandedPaths("/p").empty());
    EXPECT_EQ(store->lastProjectPath(), std::nullopt);
    EXPECT_FALSE(fs::exists(directory / "settings.plist"));
    EXPECT_EQ(fileBytes(directory / "settings.corrupt.plist"), testCase.bytes);
    {
      const auto lines = log.texts();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(testCase.logged), std::string::npos) << lines[0];
    }
    EXPECT_TRUE(store->setLastProjectPath("/p"));
    // Read without a flush: the last project path is written at once, unlike expanded paths. The
    // file holds this one key, so nothing of the bad contents came back.
    EXPECT_EQ(settingsOnDisk(directory), (DefaultsDictionary{{"last_project_path", DefaultsValue("/p")}}));
  }
}

TEST(FileTreeStore, ReplacesAProjectValueThatIsNoListOfPaths) {
  const auto directory = kivo::test::makeTempDirectory("tree-store");
  auto store = FileTreeStore::make(directory);
  const auto key = FileTreeStore::expandedPathsKey("/p");
  // One number among the paths spoils the whole list: the valid "/p/x" isn't salvaged, and the
  // next insert starts from an empty set.
  ASSERT_TRUE(store->setValue(DefaultsValue(DefaultsArray{DefaultsValue(1), DefaultsValue("/p/x")}), key));

  EXPECT_TRUE(store->expandedPaths("/p").empty());
  store->insertExpandedPath("/p/a", "/p");
  store->flush();
  EXPECT_EQ(settingsOnDisk(directory).at(key), paths({"/p/a"}));
}

}  // namespace
}  // namespace kivo::kit_file_tree
