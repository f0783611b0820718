// The coordinator driven step by step: its queues are manual executors, its clock and its source of
// records are the test's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "PluginFileLog/FileLogCoordinator.hpp"
#include "PluginFileLog/LogFileDirectory.hpp"
#include "Support/TestEnvironment.hpp"

namespace kivo::plugin_file_log {
namespace {

namespace fs = std::filesystem;
namespace async = platform::async;
using platform::foundation::Date;

class Coordinator {
 public:
  explicit Coordinator(std::int64_t maxFileSize = 5'242'880, std::int64_t maxDirectorySize = 52'428'800) {
    coordinator = FileLogCoordinator::make({
        .directoryOverride = directory,
        .maxFileSize = maxFileSize,
        .maxDirectorySize = maxDirectorySize,
        .queue = queue,
        .pollQueue = pollQueue,
        .logRecordReader = [this](const std::string&, Date since) { return read(since); },
        .clock = [this] { return now.load(); },
        .bundle = BundleFacts{"2.3.1", "45"},
    });
  }

  // A record as the log would give it; its key is made of its date and text.
  LogRecord add(double secondsFromNow, const std::string& text) {
    const Date date = now.load() + secondsFromNow;
    LogRecord record{date, std::to_string(date.timeIntervalSinceReferenceDate()) + "|c|" + text, text + "\n"};
    std::lock_guard lock(mutex);
    log.push_back(record);
    return record;
  }
  // A record the source hands over even when it is dated before the read's start.
  void addLate(LogRecord record) {
    std::lock_guard lock(mutex);
    late.push_back(std::move(record));
  }

  void clearLog() {
    std::lock_guard lock(mutex);
    log.clear();
  }

  void start() {
    coordinator->start();
    queue->runUntilIdle();
  }
  // One poll interval passes; the read runs and completes.
  void tick() {
    now = now.load() + 15.0;
    queue->advance(std::chrono::seconds(15));
    pollQueue->runUntilIdle();
    queue->runUntilIdle();
  }
  // stop() blocks its caller, so it runs on a thread of its own while the test drives the queues.
  void stop() {
    std::atomic<bool> done{false};
    std::thread caller([&] {
      coordinator->stop();
      done = true;
    });
    while (!done) {
      queue->runUntilIdle();
      pollQueue->runUntilIdle();
      std::this_thread::yield();
    }
    caller.join();
  }

  std::vector<fs::path> files() const {
    std::vector<fs::path> found;
    for (const auto& file : listLogFiles(directory)) found.push_back(file.path);
    return found;
  }
  std::string content(std::size_t index = 0) const {
    const auto all = files();
    return index < all.size() ? platform::paths::readFile(all[index]) : std::string();
  }
  // The file's text after its header.
  std::string body(std::size_t index = 0) const {
    const std::string text = content(index);
    const auto end = text.find("\n===\n");
    return end == std::string::npos ? text : text.substr(end + 5);
  }

  const fs::path directory = test::makeTempDirectory("file-log");
  const std::shared_ptr<async::ManualExecutor> queue = async::ManualExecutor::make();
  const std::shared_ptr<async::ManualExecutor> pollQueue = async::ManualExecutor::make();
  std::atomic<Date> now{Date::now()};
  std::shared_ptr<FileLogCoordinator> coordinator;
  std::vector<Date> reads;

 private:
  std::optional<std::vector<LogRecord>> read(Date since) {
    std::lock_guard lock(mutex);
    reads.push_back(since);
    std::vector<LogRecord> found = late;
    for (const auto& record : log)
      if (record.date >= since) found.push_back(record);
    return found;
  }

  std::mutex mutex;
  std::vector<LogRecord> log;
  std::vector<LogRecord> late;
};

TEST(FileLogCoordinatorTests, WritesEachEntryOnceAndNothingThatArrivesLate) {
  Coordinator c;
  c.start();
  ASSERT_EQ(c.files().size(), 1u);
  EXPECT_EQ(c.content().rfind("=== Kivo Log ===\nVersion: 2.3.1 (45)\n", 0), 0u);

  c.add(-0.5, "early");
  c.add(-0.5, "early");  // the same entry from a second call
  const LogRecord newest = c.add(10, "newest");
  const LogRecord future = c.add(100, "future");
  c.tick();
  EXPECT_EQ(c.body(), "early\nnewest\n");

  // The next read starts at the newest entry read, which it reads again; an entry dated before
  // what was read that the log hands over only now stays out.
  c.addLate(LogRecord{newest.date - 5, "late", "late\n"});
  c.tick();
  ASSERT_EQ(c.reads.size(), 2u);
  EXPECT_EQ(c.reads[1], future.date);
  EXPECT_EQ(c.body(), "early\nnewest\n");

  // What is dated after its tick waits; the stop writes it.
  c.stop();
  EXPECT_EQ(c.body(), "early\nnewest\nfuture\n");
}

// Only the keys of records a later read can hand over again stay: those of the newest date read.
// The lines are still written once each, however many reads overlap.
TEST(FileLogCoordinatorTests, KeepsTheKeysOfTheNewestRecordsOnly) {
  Coordinator c;
  c.start();
  std::string expected;
  for (int round = 0; round < 5; ++round) {
    for (int index = 0; index < 100; ++index) {
      const std::string text = "r" + std::to_string(round) + "-" + std::to_string(index);
      c.add(-1.0 + index * 0.005, text);
      expected += text + "\n";
    }
    c.add(-1.0 + 99 * 0.005, "r" + std::to_string(round) + "-99");  // read twice
    c.add(-1.0 + 99 * 0.005, "r" + std::to_string(round) + "-twin");
    expected += "r" + std::to_string(round) + "-twin\n";
    c.tick();
    EXPECT_EQ(c.coordinator->seenRecordKeyCount(), 2u) << "round " << round;
  }
  c.stop();
  EXPECT_EQ(c.body(), expected);
}

TEST(FileLogCoordinatorTests, RotatesOnlyAFileLargerThanTheLimit) {
  const std::string header = logFileHeader({"2.3.1", "45"}, Date::now());
  Coordinator c(static_cast<std::int64_t>(header.size()) + 6);
  c.start();
  c.add(1, "12345");  // header + 6 bytes: exactly the limit
  c.tick();
  EXPECT_EQ(c.files().size(), 1u);
  c.add(-1, "x");
  c.tick();
  ASSERT_EQ(c.files().size(), 2u);
  EXPECT_EQ(c.body(0), "12345\nx\n");
  EXPECT_EQ(c.body(1), "");
  c.stop();
}

TEST(FileLogCoordinatorTests, StartDeletesExpiredFilesAndKeepsTheDirectoryWithinItsSize) {
  Coordinator aged;
  for (const char* name : {"a.log", "b.LOG", "keep.txt", ".hidden.log"}) std::ofstream(aged.directory / name) << "x";
  aged.start();  // files made now are not past seven days
  EXPECT_EQ(aged.files().size(), 3u);
  aged.stop();
  aged.now = aged.now.load() + 8 * 86400.0;
  aged.start();
  const auto kept = aged.files();
  ASSERT_EQ(kept.size(), 1u);  // the new run's file
  EXPECT_EQ(kept[0].filename(), logFileName(aged.now.load(), ::getpid()));
  EXPECT_TRUE(fs::exists(aged.directory / "keep.txt"));
  EXPECT_TRUE(fs::exists(aged.directory / ".hidden.log"));
  aged.stop();

  Coordinator sized(5'242'880, 2500);
  for (const char* name : {"1-old.log", "2-mid.log", "3-new.log"})
    std::ofstream(sized.directory / name) << std::string(1000, 'x');
  sized.start();
  EXPECT_FALSE(fs::exists(sized.directory / "1-old.log"));
  EXPECT_TRUE(fs::exists(sized.directory / "2-mid.log"));
  EXPECT_TRUE(fs::exists(sized.directory / "3-new.log"));
  EXPECT_EQ(sized.files().size(), 3u);
  sized.stop();
}

TEST(FileLogCoordinatorTests, AFileFailureStopsWritingUntilTheNextStart) {
  Coordinator c;
  const fs::path name = c.directory / logFileName(c.now.load(), ::getpid());
  const fs::path elsewhere = test::makeTempDirectory("elsewhere") / "target";
  std::ofstream(elsewhere) << "untouched";
  fs::create_symlink(elsewhere, name);

  c.start();  // the name is a link: the file cannot be opened
  c.add(1, "lost");
  c.tick();
  c.stop();
  EXPECT_EQ(platform::paths::readFile(elsewhere), "untouched");
  EXPECT_EQ(c.reads.size(), 0u);

  fs::remove(name);
  c.start();
  c.add(1, "written");
  c.tick();
  c.stop();
  EXPECT_EQ(c.body(), "written\n");
}

TEST(FileLogCoordinatorTests, ARestartWithinTheSameSecondAppendsToItsFile) {
  Coordinator c;
  c.start();
  c.add(1, "first run");
  c.stop();
  c.clearLog();
  c.start();
  c.add(2, "second run");
  c.stop();
  ASSERT_EQ(c.files().size(), 1u);
  const std::string text = c.content();
  EXPECT_NE(text.find("first run\n=== Kivo Log ==="), std::string::npos);
  EXPECT_NE(text.find("second run\n"), std::string::npos);
  EXPECT_EQ(fs::status(c.files()[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A stop that finds a read in flight waits for it, writes its records and those of a final read,
// and only then returns.
TEST(FileLogCoordinatorTests, StopDuringAReadKeepsBothReads) {
  Coordinator c;
  c.start();
  c.add(1, "in flight");
  c.now = c.now.load() + 15.0;
  c.queue->advance(std::chrono::seconds(15));  // the read is queued, not run

  std::atomic<bool> stopped{false};
  std::thread caller([&] {
    c.coordinator->stop();
    stopped = true;
  });
  while (c.queue->runUntilIdle() == 0) std::this_thread::yield();  // the stop waits for the read
  EXPECT_FALSE(stopped);
  c.pollQueue->runUntilIdle();
  c.add(2, "after the read");
  while (!stopped) {
    c.queue->runUntilIdle();
    std::this_thread::yield();
  }
  caller.join();
  EXPECT_EQ(c.body(), "in flight\nafter the read\n");
}

}  // namespace
}  // namespace kivo::plugin_file_log
