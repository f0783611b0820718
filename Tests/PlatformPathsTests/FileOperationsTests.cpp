#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "PathTestSupport.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::platform::paths {
using kivo::test::permissionBits;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

void writePlain(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

std::set<std::string> entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(CreateDirectories, EveryCreatedLevelIs0700WhateverTheUmaskAndExistingOnesKeepTheirMode) {
  for (mode_t mask : {0000, 0022, 0777}) {
    SCOPED_TRACE(mask);
    auto root = kivo::test::makeTempDirectory("mkdir");
    ::chmod(root.c_str(), 0755);
    std::error_code error;
    {
      ScopedUmask umask(mask);
      createDirectories(root / "a" / "b" / "c/", error);
    }
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(permissionBits(root), 0755u);
    for (const auto& level : {root / "a", root / "a" / "b", root / "a" / "b" / "c"}) {
      EXPECT_EQ(permissionBits(level), 0700u) << level;
    }
    createDirectories(root / "a" / "b", error);  // already there
    EXPECT_FALSE(error);
  }
}

TEST(CreateDirectories, AFileInTheWayIsAnErrorAndTheThrowingFormNamesThePath) {
  auto root = kivo::test::makeTempDirectory("mkdir-file");
  writePlain(root / "file", "x");
  for (const auto& target : {root / "file", root / "file" / "below"}) {
    std::error_code error;
    createDirectories(target, error);
    EXPECT_EQ(error, std::errc::not_a_directory) << target;
    try {
      createDirectories(target);
      ADD_FAILURE() << "no exception for " << target;
    } catch (const fs::filesystem_error& failure) {
      EXPECT_EQ(failure.path1(), target);
    }
  }
}

TEST(WriteFileAtomically, ANewFileGetsTheModeAndAnExistingOneKeepsItsOwn) {
  auto root = kivo::test::makeTempDirectory("atomic");
  ScopedUmask umask(0077);
  const std::string bytes = "binary\0content\xff"s;

  std::error_code error;
  writeFileAtomically(root / "state.plist", bytes, error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(readFile(root / "state.plist"), bytes);
  EXPECT_EQ(permissionBits(root / "state.plist"), 0600u);

  writeFileAtomically(root / "script", "#!/bin/sh\n", fs::perms(0755));  // exactly, despite the umask
  EXPECT_EQ(permissionBits(root / "script"), 0755u);

  ::chmod((root / "state.plist").c_str(), 0640);
  const std::vector<std::byte> replacement{std::byte{1}, std::byte{0}, std::byte{2}};
  writeFileAtomically(root / "state.plist", replacement);
  writeFileAtomically(root / "script", "#!/bin/sh\nexit 0\n", fs::perms(0600));
  EXPECT_EQ(readFile(root / "state.plist"), "\x01\x00\x02"s);
  EXPECT_EQ(permissionBits(root / "state.plist"), 0640u);
  EXPECT_EQ(permissionBits(root / "script"), 0755u);
  EXPECT_EQ(entries(root), (std::set<std::string>{"script", "state.plist"}));
}

TEST(WriteFileAtomically, WritesThroughSymbolicLinksIntoTheTargetsOwnDirectory) {
  auto root = kivo::test::makeTempDirectory("atomic-link");
  fs::create_directories(root / "real");
  fs::create_directories(root / "links");
  writePlain(root / "real" / "file", "old");
  ::chmod((root / "real" / "file").c_str(), 0750);
  fs::create_symlink("../real/file", root / "links" / "relative");            // a relative link
  fs::create_symlink(root / "links" / "relative", root / "links" / "chain");  // a link to a link
  fs::create_symlink(root / "real" / "new", root / "links" / "dangling");

  writeFileAtomically(root / "links" / "chain", "new");
  writeFileAtomically(root / "links" / "dangling", "created", fs::perms(0644));

  EXPECT_TRUE(fs::is_symlink(root / "links" / "chain"));
  EXPECT_TRUE(fs::is_symlink(root / "links" / "relative"));
  EXPECT_TRUE(fs::is_symlink(root / "links" / "dangling"));
  EXPECT_EQ(readFile(root / "real" / "file"), "new");
  EXPECT_EQ(permissionBits(root / "real" / "file"), 0750u);
  EXPECT_EQ(readFile(root / "real" / "new"), "created");
  EXPECT_EQ(entries(root / "real"), (std::set<std::string>{"file", "new"}));
  EXPECT_EQ(entries(root / "links"), (std::set<std::string>{"chain", "dangling", "relative"}));

  fs::create_symlink("loop", root / "loop");
  std::error_code error;
  writeFileAtomically(root / "loop", "x", error);
  EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
}

TEST(WriteFileAtomically, ReplacingPutsANewFileOfExactlyTheModeInPlaceOfALinkOrAFile) {
  auto root = kivo::test::makeTempDirectory("atomic-replace");
  writePlain(root / "elsewhere", "keep");
  fs::create_symlink(root / "elsewhere", root / "target");
  writePlain(root / "exposed", "old");
  ::chmod((root / "exposed").c_str(), 0666);

  writeFileAtomically(root / "target", "new", defaultFileMode, ExistingTarget::replace);
  writeFileAtomically(root / "exposed", "new", defaultFileMode, ExistingTarget::replace);

  EXPECT_FALSE(fs::is_symlink(root / "target"));
  EXPECT_EQ(readFile(root / "target"), "new");
  EXPECT_EQ(readFile(root / "elsewhere"), "keep");
  EXPECT_EQ(permissionBits(root / "target"), 0600u);
  EXPECT_EQ(permissionBits(root / "exposed"), 0600u);
}

TEST(WriteFileAtomically, RefusingALinkLeavesTheLinkAndWhatItNamesAlone) {
  auto root = kivo::test::makeTempDirectory("atomic-refuse");
  writePlain(root / "elsewhere", "keep");
  fs::create_symlink(root / "elsewhere", root / "link");
  fs::create_symlink(root / "missing", root / "dangling");
  for (const char* name : {"link", "dangling"}) {
    std::error_code error;
    writeFileAtomically(root / name, "new", error, defaultFileMode, ExistingTarget::refuseLink);
    EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels) << name;
    EXPECT_TRUE(fs::is_symlink(root / name)) << name;
  }
  EXPECT_EQ(readFile(root / "elsewhere"), "keep");
  EXPECT_FALSE(fs::exists(root / "missing"));

  writePlain(root / "plain", "old");
  ::chmod((root / "plain").c_str(), 0640);
  writeFileAtomically(root / "plain", "new", defaultFileMode, ExistingTarget::refuseLink);
  EXPECT_EQ(readFile(root / "plain"), "new");
  EXPECT_EQ(permissionBits(root / "plain"), 0640u);
}

TEST(WriteFileAtomically, RemovesOnlyTheTemporaryFilesOfTheTargetThatAnEndedWriteLeftBehind) {
  auto root = kivo::test::makeTempDirectory("atomic-stale");
  const std::time_t hourAgo = std::time(nullptr) - 3600;
  const timespec old[2] = {{hourAgo, 0}, {hourAgo, 0}};
  const struct {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {".notes.txt.tmp-0123456789ab", true, true},    // a write killed an hour ago
      {".notes.txt.tmp-00000000000f", false, false},  // too fresh: a write may have just begun
      {".notes.txt.tmp-aaaaaaaaaaaa", true, false},   // its writer still holds it (below)
      {".other.txt.tmp-0123456789ab", true, false},   // another file's
      {".notes.txt.tmp-0123456789abc", true, false},  // not a name of ours
      {".notes.txt.tmp-0123456789AB", true, false},   // not a name of ours
      {"notes.txt.tmp-0123456789ab", true, false},    // not a name of ours
  };
  for (const auto& c : cases) {
    writePlain(root / c.name, "partial");
    if (c.old) {
      ASSERT_EQ(::utimensat(AT_FDCWD, (root / c.name).c_str(), old, 0), 0);
    }
  }
  const int writer = ::open((root / ".notes.txt.tmp-aaaaaaaaaaaa").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  writeFileAtomically(root / "notes.txt", "new");

  std::set<std::string> expected{"notes.txt"};
  for (const auto& c : cases) {
    if (!c.removed) expected.insert(c.name);
  }
  EXPECT_EQ(entries(root), expected);
  EXPECT_EQ(readFile(root / "notes.txt"), "new");

  // Once the writer is gone and the young one has aged, the next write removes both.
  ::close(writer);
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / ".notes.txt.tmp-00000000000f").c_str(), old, 0), 0);
  writeFileAtomically(root / "notes.txt", "newer");
  expected.erase(".notes.txt.tmp-00000000000f");
  expected.erase(".notes.txt.tmp-aaaaaaaaaaaa");
  EXPECT_EQ(entries(root), expected);
  EXPECT_EQ(readFile(root / "notes.txt"), "newer");
}

TEST(WriteFileAtomically, AFailedRenameKeepsTheOldContentAndRemovesTheTemporaryFile) {
  auto root = kivo::test::makeTempDirectory("atomic-fail");
  fs::create_directory(root / "target");
  writePlain(root / "target" / "inside", "old");

  std::error_code error;
  writeFileAtomically(root / "target", "new", error);
  EXPECT_TRUE(error);
  EXPECT_EQ(entries(root), std::set<std::string>{"target"});
  EXPECT_EQ(readFile(root / "target" / "inside"), "old");

  try {
    writeFileAtomically(root / "target", "new");
    ADD_FAILURE() << "no exception";
  } catch (const fs::filesystem_error& failure) {
    EXPECT_EQ(failure.path1(), root / "target");
  }

  writeFileAtomically(root / "missing" / "file", "new", error);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// A write on another thread, a job still running as the program ends, say, neither crashes the exit
// nor is crashed by it: each child below writes new files on a thread while it exits.
TEST(WriteFileAtomically, AWriteOnAnotherThreadOutlivesTheExitHandlers) {
  const auto root = kivo::test::makeTempDirectory("atomic-exit");
  kivo::test::expectEachChildExitsWhileThisRuns(24, [root] {
    const auto prefix = std::to_string(::getpid()) + "-";
    std::error_code error;
    for (int n = 0;; ++n) writeFileAtomically(root / (prefix + std::to_string(n)), "x", error);
  });
}

TEST(ReadFile, GivesTheBytesOrTheReason) {
  auto root = kivo::test::makeTempDirectory("read");
  writePlain(root / "file", "a\0b"s);
  std::error_code error;
  EXPECT_EQ(readFile(root / "file", error), "a\0b"s);
  EXPECT_FALSE(error);

  EXPECT_EQ(readFile(root / "missing", error), std::nullopt);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(readFile(root, error), std::nullopt);
  EXPECT_EQ(error, std::errc::is_a_directory);
  EXPECT_THROW(readFile(root / "missing"), fs::filesystem_error);
}

TEST(MoveAside, RenamesBesideTheFileWithoutEverReplacingAnEarlierCopy) {
  auto root = kivo::test::makeTempDirectory("aside");
  writePlain(root / "settings.plist", "first");
  auto first = moveAside(root / "settings.plist");
  writePlain(root / "settings.plist", "second");
  auto second = moveAside(root / "settings.plist");

  EXPECT_FALSE(fs::exists(root / "settings.plist"));
  EXPECT_NE(first, second);
  for (const auto& aside : {first, second}) {
    EXPECT_EQ(aside.parent_path(), root);
    EXPECT_THAT(aside.filename().string(),
                ::testing::MatchesRegex(R"(settings\.plist\.corrupt-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?)"));
  }
  EXPECT_EQ(readFile(first), "first");
  EXPECT_EQ(readFile(second), "second");

  std::error_code error;
  EXPECT_EQ(moveAside(root / "settings.plist", error), fs::path());
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(entries(root).size(), 2u);
}

TEST(AvailableCapacity, MeasuresAnExistingPathOnly) {
  auto root = kivo::test::makeTempDirectory("capacity");
  auto capacity = availableCapacity(root);
  ASSERT_TRUE(capacity.has_value());
  EXPECT_GT(*capacity, 0);
  EXPECT_EQ(availableCapacity(root / "missing"), std::nullopt);
}

}  // namespace
}  // namespace kivo::platform::paths
