#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "KernelCore/PluginDataMigrationUtility.hpp"
#include "MigrationFixture.hpp"
#include "Platform/Json/Json.hpp"

namespace kivo::kernel_core::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Pair;
using Utility = PluginDataMigrationUtility;

using Tree = std::map<std::string, std::string>;

TEST(PluginDataMigrationContextTest, StoresStandardizedPathsAndDerivesTheDirectories) {
  const PluginDataMigrationContext context("p", 6, "/x/y/../data/", {{5, "/x/./v5/"}, {4, "/x/v4"}});

  EXPECT_EQ(context.currentDataRootDirectory(), fs::path("/x/data"));
  EXPECT_THAT(context.legacyDataRootDirectories(), ElementsAre(Pair(4, fs::path("/x/v4")), Pair(5, fs::path("/x/v5"))));
  EXPECT_EQ(context.currentPluginDirectory(), fs::path("/x/data/p"));
  EXPECT_EQ(context.legacyDirectory("Old", 5), fs::path("/x/v5/Old"));
  EXPECT_EQ(context.legacyDirectory("Old", 7), std::nullopt);
}

using StandardMigrationTest = MigrationFixture;

TEST_F(StandardMigrationTest, WithoutASourceDirectoryNothingIsCreated) {
  struct Case {
    const char* name;
    std::function<void(MigrationFixture&)> arrange;
    std::set<int> legacyVersions;
  };
  const Case cases[] = {
      {"no legacy roots, a legacy name below the current root",
       [](MigrationFixture& f) { write(f.currentRoot / "OldName" / "a.txt", "x"); },
       {}},
      {"a plain file named after the plugin",
       [](MigrationFixture& f) { write(f.root(5) / pluginID, "not a directory"); },
       {5}},
      {"legacy roots holding other directories only",
       [](MigrationFixture& f) { write(f.root(5) / "Unrelated" / "a.txt", "x"); },
       {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base);
    fs::create_directories(currentRoot);
    c.arrange(*this);

    Utility::migrateLegacyDirectories({"OldName"}, context(c.legacyVersions));

    EXPECT_FALSE(fs::exists(target()));
  }
}

// The real file system, failing the test when anything is looked at.
class UntouchedFileManager : public PluginDataMigrationFileManager {
 public:
  bool itemExists(const fs::path& path) const override { return touched(path); }
  bool directoryExists(const fs::path& path, bool) const override { return touched(path); }
  std::optional<std::string> contentsOfFile(const fs::path& file) const override {
    touched(file);
    return std::nullopt;
  }

 private:
  static bool touched(const fs::path& path) {
    ADD_FAILURE() << "looked at " << path;
    return false;
  }
};

TEST_F(StandardMigrationTest, WithoutALegacyRootNoFileIsLookedAt) {
  write(currentRoot / "OldName" / "a.txt", "x");
  Utility::migrateLegacyDirectories({"OldName"}, context({}), UntouchedFileManager());
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(StandardMigrationTest, NewestVersionWinsAndTheMarkerRecordsEveryLegacyVersion) {
  write(root(4) / pluginID / "a.txt", "v4");
  write(root(4) / pluginID / "only4.txt", "v4");
  write(root(5) / pluginID / "a.txt", "v5");
  fs::create_directories(root(3));  // a legacy root without data still counts as a version

  Utility::migrateLegacyDirectories({}, context({3, 4, 5}));

  EXPECT_EQ(tree(target()),
            (Tree{{".kivo-storage-migration.json", *read(marker())}, {"a.txt", "v5"}, {"only4.txt", "v4"}}));
  EXPECT_THAT(*read(marker()),
              MatchesRegex(R"(\{"completed":true,"completedAt":"[0-9]{4}-[0-9]{2}-[0-9]{2}T)"
                           R"([0-9]{2}:[0-9]{2}:[0-9]{2}Z","fromVersions":\[3,4,5\],"toVersion":6\})"));
  // Copied, not moved.
  EXPECT_EQ(tree(root(4) / pluginID), (Tree{{"a.txt", "v4"}, {"only4.txt", "v4"}}));
  EXPECT_EQ(tree(root(5) / pluginID), (Tree{{"a.txt", "v5"}}));
}

TEST_F(StandardMigrationTest, PluginIDDirectoryBeatsLegacyNamesWhichBeatEachOtherInOrder) {
  write(root(5) / pluginID / "a.txt", "id");
  write(root(5) / "OldName" / "a.txt", "old");
  write(root(5) / "OldName" / "b.txt", "old");
  write(root(5) / "Older" / "b.txt", "older");
  write(root(5) / "Older" / "c.txt", "older");

  Utility::migrateLegacyDirectories({"OldName", pluginID, "Older", "OldName"}, context({5}));

  Tree files = tree(target());
  files.erase(".kivo-storage-migration.json");
  EXPECT_EQ(files, (Tree{{"a.txt", "id"}, {"b.txt", "old"}, {"c.txt", "older"}}));
}

TEST_F(StandardMigrationTest, MergeNeverReplacesAndMergesDirectoriesItemByItem) {
  write(target() / "a.txt", "mine");
  write(target() / "cache" / "x", "mine");
  write(target() / "blocked", "a file where the source has a directory");
  write(target() / "folder" / "keep", "mine");
  write(root(5) / pluginID / "a.txt", "legacy");
  write(root(5) / pluginID / "cache" / "x", "legacy");
  write(root(5) / pluginID / "cache" / "y", "legacy");
  write(root(5) / pluginID / "cache" / "sub" / "z", "legacy");
  write(root(5) / pluginID / "blocked" / "inner", "legacy");
  write(root(5) / pluginID / "folder", "a file where the target has a directory");

  Utility::migrateLegacyDirectories({}, context({5}));

  Tree files = tree(target());
  files.erase(".kivo-storage-migration.json");
  EXPECT_EQ(files, (Tree{{"a.txt", "mine"},
                         {"blocked", "a file where the source has a directory"},
                         {"cache", "<dir>"},
                         {"cache/sub", "<dir>"},
                         {"cache/sub/z", "legacy"},
                         {"cache/x", "mine"},
                         {"cache/y", "legacy"},
                         {"folder", "<dir>"},
                         {"folder/keep", "mine"}}));
}

TEST_F(StandardMigrationTest, SourceMarkersAreNeverCopiedAtAnyDepth) {
  const std::string foreign = R"({"completed":true,"toVersion":5})";
  fs::create_directories(target() / "merged");
  write(root(5) / pluginID / ".kivo-storage-migration.json", foreign);
  write(root(5) / pluginID / "merged" / ".kivo-storage-migration.json", foreign);
  write(root(5) / pluginID / "merged" / "m.txt", "m");
  write(root(5) / pluginID / "fresh" / ".kivo-storage-migration.json", foreign);
  write(root(5) / pluginID / "fresh" / "deeper" / ".kivo-storage-migration.json", foreign);
  write(root(5) / pluginID / "fresh" / "deeper" / "f.txt", "f");

  Utility::migrateLegacyDirectories({}, context({5}));

  Tree files = tree(target());
  EXPECT_NE(files[".kivo-storage-migration.json"], foreign);
  files.erase(".kivo-storage-migration.json");
  EXPECT_EQ(files, (Tree{{"fresh", "<dir>"},
                         {"fresh/deeper", "<dir>"},
                         {"fresh/deeper/f.txt", "f"},
                         {"merged", "<dir>"},
                         {"merged/m.txt", "m"}}));
}

TEST_F(StandardMigrationTest, ACompletedMigrationDoesNothingEvenWhenNewLegacyDataAppears) {
  write(root(5) / pluginID / "a.txt", "a");
  Utility::migrateLegacyDirectories({}, context({5}));
  const std::string firstMarker = *read(marker());

  write(root(5) / pluginID / "late.txt", "late");
  Utility::migrateLegacyDirectories({}, context({5}));

  EXPECT_FALSE(fs::exists(target() / "late.txt"));
  EXPECT_EQ(*read(marker()), firstMarker);
}

TEST_F(StandardMigrationTest, AMarkerThatDoesNotRecordCompletionMakesTheMigrationRunAgain) {
  const char* markers[] = {
      R"({"completed":true,"toVersion":5})",    // an older version
      R"({"completed":false,"toVersion":6})",   // not completed
      R"({"completed":true,"toVersion":"6"})",  // the version as text
      R"({"completed":1,"toVersion":6})",       // not a boolean
      R"({"completed":true})",                  // no version
      R"([true,6])",                            // not an object
      "{not json",
  };
  for (const char* text : markers) {
    SCOPED_TRACE(text);
    fs::remove_all(base);
    write(marker(), text);
    write(root(5) / pluginID / "a.txt", "a");

    Utility::migrateLegacyDirectories({}, context({5}));

    EXPECT_EQ(read(target() / "a.txt"), "a");
    const auto record = platform::json::parse(*read(marker()));
    EXPECT_EQ(record["completed"], true);
    EXPECT_EQ(record["toVersion"], 6);
  }
}

TEST_F(StandardMigrationTest, CompletionNeedsThePluginDirectory) {
  const fs::path elsewhere = base / "marker.json";
  write(elsewhere, R"({"completed":true,"toVersion":6,"extra":"ignored"})");

  EXPECT_FALSE(Utility::isMigrationComplete(elsewhere, context({})));
  fs::create_directories(target());
  EXPECT_TRUE(Utility::isMigrationComplete(elsewhere, context({})));
  EXPECT_FALSE(Utility::isMigrationComplete(base / "missing.json", context({})));
}

// The real file system, except that copying the file `failing` writes part of it and then fails, as
// an interrupted copy would.
class InterruptingFileManager : public PluginDataMigrationFileManager {
 public:
  explicit InterruptingFileManager(fs::path failing) : failing_(std::move(failing)) {}

  void copyFile(const fs::path& from, const fs::path& to) const override {
    if (from != failing_) return PluginDataMigrationFileManager::copyFile(from, to);
    std::ofstream(to, std::ios::binary) << "trunc";
    throw fs::filesystem_error("cannot copy", from, to, std::make_error_code(std::errc::io_error));
  }

 private:
  fs::path failing_;
};

TEST_F(StandardMigrationTest, AnInterruptedCopyLeavesNoPartialItemAndTheNextRunCompletesIt) {
  struct Case {
    const char* name;
    const char* failing;  // below version 4's plugin directory, the second of three sources
  };
  for (const Case& c : {Case{"a file", "big.bin"}, Case{"a file inside a new directory", "dir/two"}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base);
    write(root(5) / pluginID / "first.txt", "5");
    write(root(4) / pluginID / "big.bin", "the whole content");
    write(root(4) / pluginID / "dir" / "one", "1");
    write(root(4) / pluginID / "dir" / "two", "2");
    write(root(3) / pluginID / "third.txt", "3");

    const InterruptingFileManager interrupting(root(4) / pluginID / c.failing);
    EXPECT_THROW(Utility::migrateLegacyDirectories({}, context({3, 4, 5}), interrupting), fs::filesystem_error);

    // The first source's items stay; nothing half-copied sits under a final (or temporary) name.
    const Tree partial = tree(target());
    EXPECT_EQ(partial.at("first.txt"), "5");
    EXPECT_FALSE(partial.contains(".kivo-storage-migration.json"));
    EXPECT_FALSE(partial.contains("third.txt"));
    for (const auto& [name, content] : partial) {
      EXPECT_NE(content, "trunc") << name;
      EXPECT_EQ(name.find(".kivo-migration-"), std::string::npos) << name;
    }
    if (std::string(c.failing) == "big.bin") {
      EXPECT_FALSE(partial.contains("big.bin"));
    }
    if (std::string(c.failing) == "dir/two") {
      EXPECT_FALSE(partial.contains("dir"));
    }

    Utility::migrateLegacyDirectories({}, context({3, 4, 5}));

    Tree files = tree(target());
    EXPECT_TRUE(files.contains(".kivo-storage-migration.json"));
    files.erase(".kivo-storage-migration.json");
    EXPECT_EQ(files, (Tree{{"big.bin", "the whole content"},
                           {"dir", "<dir>"},
                           {"dir/one", "1"},
                           {"dir/two", "2"},
                           {"first.txt", "5"},
                           {"third.txt", "3"}}));
  }
}

TEST_F(StandardMigrationTest, TemporariesACrashLeftAreRemovedAndNeverCopied) {
  write(target() / ".kivo-migration-0123456789abcdef", "trunc");
  write(target() / ".kivo-migration-fedcba9876543210" / "half", "trunc");
  write(target() / "cache" / ".kivo-migration-00112233445566aa", "trunc");
  write(target() / ".kivo-migration-notes", "mine");  // not a name the migration gives
  write(root(5) / pluginID / "cache" / "x", "legacy");
  write(root(5) / pluginID / "fresh" / ".kivo-migration-aabbccddeeff0011", "trunc");
  write(root(5) / pluginID / ".kivo-migration-1111111111111111", "trunc");

  Utility::migrateLegacyDirectories({}, context({5}));

  Tree files = tree(target());
  files.erase(".kivo-storage-migration.json");
  EXPECT_EQ(files,
            (Tree{{".kivo-migration-notes", "mine"}, {"cache", "<dir>"}, {"cache/x", "legacy"}, {"fresh", "<dir>"}}));
}

// The real file system, with every change and flush recorded in order.
class RecordingFileManager : public PluginDataMigrationFileManager {
 public:
  struct Event {
    std::string operation;  // "make", "copy", "move", "flush" or "write"
    fs::path path;          // what was made, copied to, moved to, flushed or written
    fs::path from;          // "move" only
  };

  void createDirectoryLike(const fs::path& directory, const fs::path& model) const override {
    PluginDataMigrationFileManager::createDirectoryLike(directory, model);
    events.push_back({"make", directory, {}});
  }
  void copyFile(const fs::path& from, const fs::path& to) const override {
    PluginDataMigrationFileManager::copyFile(from, to);
    events.push_back({"copy", to, {}});
  }
  void moveItem(const fs::path& from, const fs::path& to) const override {
    PluginDataMigrationFileManager::moveItem(from, to);
    events.push_back({"move", to, from});
  }
  void synchronize(const fs::path& path) const override {
    PluginDataMigrationFileManager::synchronize(path);
    events.push_back({"flush", path, {}});
  }
  void writeFileAtomically(const fs::path& file, std::string_view bytes) const override {
    PluginDataMigrationFileManager::writeFileAtomically(file, bytes);
    events.push_back({"write", file, {}});
  }

  mutable std::vector<Event> events;
};

bool isAtOrBelow(const fs::path& path, const fs::path& top) {
  const auto [end, unused] = std::mismatch(top.begin(), top.end(), path.begin(), path.end());
  return end == top.end();
}

TEST_F(StandardMigrationTest, CopiesAreOnDiskBeforeTheirNameAndTheirFoldersBeforeTheMarker) {
  write(target() / "cache" / "kept", "mine");
  write(root(5) / pluginID / "a.txt", "a");
  write(root(5) / pluginID / "dir" / "sub" / "b.txt", "b");
  write(root(5) / pluginID / "cache" / "c.txt", "c");
  fs::create_symlink("a.txt", root(5) / pluginID / "link");

  const RecordingFileManager recording;
  Utility::migrateLegacyDirectories({}, context({5}), recording);

  const auto& events = recording.events;
  const auto flushedBetween = [&](const fs::path& path, std::size_t after, std::size_t before) {
    for (std::size_t k = after + 1; k < before; ++k) {
      if (events[k].operation == "flush" && events[k].path == path) return true;
    }
    return false;
  };
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back().operation, "write");  // the marker comes last
  std::size_t moves = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].operation != "move") continue;
    ++moves;
    const fs::path& temporary = events[i].from;
    SCOPED_TRACE(events[i].path);
    // Whatever was made under the temporary name is flushed, after all that went into it.
    for (std::size_t j = 0; j < i; ++j) {
      if ((events[j].operation != "make" && events[j].operation != "copy") || !isAtOrBelow(events[j].path, temporary)) {
        continue;
      }
      std::size_t last = j;
      for (std::size_t k = j + 1; k < i; ++k) {
        if (events[k].operation != "flush" && isAtOrBelow(events[k].path, events[j].path)) last = k;
      }
      EXPECT_TRUE(flushedBetween(events[j].path, last, i)) << events[j].path;
    }
    // The folder it was renamed into is flushed before the marker is written.
    EXPECT_TRUE(flushedBetween(events[i].path.parent_path(), i, events.size() - 1));
  }
  EXPECT_EQ(moves, 4u);  // a.txt, dir, cache/c.txt and link
  EXPECT_EQ(read(target() / "dir" / "sub" / "b.txt"), "b");
}

}  // namespace
}  // namespace kivo::kernel_core::test
