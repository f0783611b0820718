/*
 * Drives a directory watcher with real file system changes and checks which paths it reports, how
 * many watches it holds and what it logs. Most tests share a fixture whose callback collects
 * reports on the main actor, which the waiting helpers run. A test makes a change, waits for its
 * report or settles, and then counts reports by exact path. The sentinel directory has to stay
 * watched for as long as a test still waits or settles.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KitFileTree/FileTreeWatcher.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Support/LogCapture.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::kit_file_tree {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A watcher whose reports land on the test's main actor. Events come from the kernel on another
// thread, so waiting polls the main actor until the report is in (bounded, a guard against hangs).
// `settle()` proves silence: two rounds of a change in a sentinel directory watched beside the
// others, after which every event queued before them has been delivered.
class WatcherFixture : public ::testing::Test {
 protected:
  // The sentinel is watched before the test body starts, so each expected watch count in these
  // tests is one higher than the directories the test adds.
  void SetUp() override {
    root = kivo::test::makeTempDirectory("watcher");
    sentinel = root / "sentinel";
    fs::create_directory(sentinel);
    watcher.watch(sentinel);
  }

  // Paths compare by spelling, not by the directory they lead to: "project/sub/.." and "project"
  // count apart. This is how the tests tell under which name a change was reported.
  std::size_t reportsOf(const fs::path& url) const {
    std::size_t count = 0;
    for (const auto& report : reports) count += report == url ? 1 : 0;
    return count;
  }

  // Runs the main actor before each check, because reports are only appended there. Gives false
  // after 10 seconds, so the caller has to assert the result.
  bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      main.runUntilIdle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
  }

  // Runs `change` and waits until `url` has been reported once more, then lets stragglers in.
  void expectReport(const fs::path& url, const std::function<void()>& change) {
    // Counted before the change, so reports left from earlier steps can't satisfy the wait. A
    // failed assertion here leaves only this helper; the test body goes on.
    const auto before = reportsOf(url);
    change();
    ASSERT_TRUE(waitUntil([&] { return reportsOf(url) > before; })) << url;
    settle();
  }

  void settle() {
    for (int round = 0; round < 2; ++round) {
      const auto before = reportsOf(sentinel);
      // A new name each time, because only a created entry is reported; writing to an existing
      // mark would leave the wait hanging until its deadline.
      std::ofstream(sentinel / ("mark" + std::to_string(marks++))).put('x');
      ASSERT_TRUE(waitUntil([&] { return reportsOf(sentinel) > before; }));
    }
  }

  // The main actor and the report list stand before the watcher, so they are built first and
  // destroyed last; its callback uses both.
  platform::async::ScopedMainActor main;
  std::vector<fs::path> reports;
  FileTreeWatcher watcher{[this](const fs::path& url) {
    EXPECT_TRUE(platform::async::MainActor::isCurrent());
    reports.push_back(url);
  }};
  fs::path root;
  fs::path sentinel;
  int marks = 0;
};

// Collects only the lines logged in this category while the body runs.
std::vector<std::string> watcherLines(const std::function<void()>& body) {
  const kivo::test::LogCapture log(kivo::test::LogCapture::category("file-tree.watcher"));
  body();
  return log.texts();
}

TEST_F(WatcherFixture, ReportsEntriesCreatedRemovedAndRenamedButNotWritesOrNestedChanges) {
  const auto project = root / "project";
  fs::create_directories(project / "sub");
  std::ofstream(project / "notes.txt") << "one";
  // Another spelling of the same directory. The first watch wins and the second call adds nothing,
  // so the count is the sentinel plus one, and later reports carry this spelling.
  const auto asGiven = project / "sub" / "..";
  watcher.watch(asGiven);
  watcher.watch(project);
  EXPECT_EQ(watcher.watchCount(), 2u);

  // Appending changes contents but no entry, and the inner file changes only the entries of "sub";
  // neither may be reported for the project.
  std::ofstream(project / "notes.txt", std::ios::app) << "two";
  std::ofstream(project / "sub" / "inner.txt") << "nested";
  settle();
  EXPECT_EQ(reportsOf(asGiven), 0u);

  expectReport(asGiven, [&] { std::ofstream(project / "new.txt") << "x"; });
  expectReport(asGiven, [&] { fs::rename(project / "new.txt", project / "renamed.txt"); });
  expectReport(asGiven, [&] { fs::remove(project / "renamed.txt"); });
  expectReport(asGiven, [&] { fs::create_directory(project / "folder"); });
  EXPECT_EQ(reportsOf(project), 0u);
}

TEST_F(WatcherFixture, KeepsTheWatchOfADeletedDirectoryUntilItIsStopped) {
  const auto doomed = root / "doomed";
  fs::create_directory(doomed);
  watcher.watch(doomed);
  // The directory's own removal is reported once its watch exists, yet the watch stays counted
  // until someone stops it.
  expectReport(doomed, [&] { fs::remove(doomed); });
  EXPECT_EQ(watcher.watchCount(), 2u);

  watcher.setVerbose(true);
  const auto lines = watcherLines([&] {
    // Stopping a path that was never watched logs nothing, so the single line belongs to the
    // second call.
    watcher.unwatch(root / "never-watched");
    watcher.unwatch(doomed);
  });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("🛑 停止监控目录："), std::string::npos);
  EXPECT_EQ(watcher.watchCount(), 1u);
}

TEST_F(WatcherFixture, SyncKeepsWatchesItStillWantsAndReportsNewOnesByTheirStandardPath) {
  const auto kept = root / "kept";
  const auto dropped = root / "dropped";
  const auto added = root / "added";
  for (const auto& directory : {kept, dropped, added}) fs::create_directory(directory);
  watcher.watch(kept);
  watcher.watch(dropped);
  watcher.setVerbose(true);

  const auto lines = watcherLines([&] {
    // "x" doesn't exist, so "x/../kept" can only match the existing watch if the path is resolved
    // as text. "gone" gets no watch, which leaves the sentinel, "kept" and "added". Syncing logs
    // nothing, even in verbose mode.
    watcher.syncWatchedDirectories({sentinel, root / "x" / ".." / "kept", added / "." / "", root / "gone"});
  });
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(watcher.watchCount(), 3u);

  // Made before the two expected reports, whose settling delivers older events first; a count of
  // zero afterwards is therefore proof and not luck of timing.
  std::ofstream(dropped / "a") << "x";
  expectReport(kept, [&] { std::ofstream(kept / "a") << "x"; });
  expectReport(added, [&] { std::ofstream(added / "a") << "x"; });
  EXPECT_EQ(reportsOf(dropped), 0u);

  // An empty set stops the sentinel too, so nothing after this point may settle.
  EXPECT_TRUE(watcherLines([&] { watcher.syncWatchedDirectories({}); }).empty());
  EXPECT_EQ(watcher.watchCount(), 0u);
  // Logs its line even though no watch is left.
  const auto stopAll = watcherLines([&] { watcher.unwatchAll(); });
  ASSERT_EQ(stopAll.size(), 1u);
  EXPECT_NE(stopAll[0].find("🛑 已停止所有目录监控"), std::string::npos);
}

// A tree shows many folders at once: every watched one needs a watch, beyond the per-user count
// of inotify instances.
TEST_F(WatcherFixture, WatchesMoreFoldersThanTheSystemHasNotificationInstances) {
  // The fallback if the limit can't be read: a stream that failed to open leaves the number as it
  // was. With 128 the test makes 136 folders and expects 137 watches.
  std::size_t instances = 128;
  std::ifstream("/proc/sys/fs/inotify/max_user_instances") >> instances;
  const auto count = instances + 8;
  // Syncing drops whatever the set lacks, and the wait for a report below still needs the
  // sentinel.
  std::set<fs::path> folders{sentinel};
  for (std::size_t index = 0; index < count; ++index) {
    const auto folder = root / "many" / std::to_string(index);
    fs::create_directories(folder);
    folders.insert(folder);
  }
  watcher.syncWatchedDirectories(folders);
  EXPECT_EQ(watcher.watchCount(), count + 1);
  const auto last = root / "many" / std::to_string(count - 1);
  expectReport(last, [&] { std::ofstream(last / "a") << "x"; });
}

TEST(FileTreeWatcher, LogsAPathItCannotOpenOnlyWhenVerbose) {
  const auto missing = kivo::test::makeTempDirectory("watcher") / "missing";
  FileTreeWatcher watcher([](const fs::path&) {});
  EXPECT_TRUE(watcherLines([&] { watcher.watch(missing); }).empty());
  watcher.setVerbose(true);
  // Fails for the same missing directory as before under another spelling; the only difference
  // that matters is the verbose switch.
  const auto lines = watcherLines([&] { watcher.watch(missing / "x" / ".."); });
  EXPECT_EQ(watcher.watchCount(), 0u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("⚠️ 无法打开文件描述符监控目录："), std::string::npos);
}

}  // namespace
}  // namespace kivo::kit_file_tree
