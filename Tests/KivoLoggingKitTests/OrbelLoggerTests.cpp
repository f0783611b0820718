#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "KivoLoggingKit/OrbelLogger.hpp"
#include "KivoLoggingKit/TextWidth.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Log/LogSettings.hpp"
#include "Platform/Log/LogSink.hpp"

using namespace kivo::logging_kit;
namespace plog = kivo::platform::log;
using Level = OrbelLogEntry::Level;

namespace {

// Collects the records of the kit's own logger and restores the log settings afterwards.
class KitRecords {
 public:
  explicit KitRecords(std::optional<plog::Level> minimum = plog::Level::debug, bool reveal = false)
      : previousMinimum_(plog::minimumLevel()), previousReveal_(plog::revealsPrivateData()) {
    plog::setMinimumLevel(minimum);
    plog::setRevealPrivateData(reveal);
    token_ = plog::addSink([this](const plog::Record& record) {
      if (record.subsystem != "com.vorlane.kivo" || record.category != "orbel-logger") return;
      std::lock_guard guard(mutex_);
      records_.push_back(record);
    });
  }
  ~KitRecords() {
    token_.cancel();
    plog::setMinimumLevel(previousMinimum_);
    plog::setRevealPrivateData(previousReveal_);
  }
  std::vector<plog::Record> records() {
    std::lock_guard guard(mutex_);
    return records_;
  }

 private:
  std::optional<plog::Level> previousMinimum_;
  bool previousReveal_;
  std::mutex mutex_;
  std::vector<plog::Record> records_;
  plog::SinkToken token_;
};

}  // namespace

TEST(OrbelLogger, KeepsTheNewestThousandInCallOrderOnceTheMainQueueRuns) {
  kivo::platform::async::ScopedMainActor mainActor;
  KitRecords records(plog::Level::info);  // debug records are disabled: entries are kept all the same
  OrbelLogger logger("Test");
  for (int index = 0; index < 1001; ++index) logger.debug("message " + std::to_string(index), "File.cpp", index);
  EXPECT_TRUE(logger.logs().empty());  // appends wait for the main queue
  mainActor.runUntilIdle();
  ASSERT_EQ(logger.logs().size(), 1000u);
  EXPECT_EQ(logger.logs().front().originalMessage, "message 1");

  for (int index = 1001; index < 1500; ++index) logger.debug("message " + std::to_string(index), "File.cpp", index);
  mainActor.runUntilIdle();
  ASSERT_EQ(logger.logs().size(), 1000u);
  for (std::size_t index = 0; index < 1000; ++index) {
    ASSERT_EQ(logger.logs()[index].originalMessage, "message " + std::to_string(500 + index));
  }
  EXPECT_TRUE(records.records().empty());
}

TEST(OrbelLogger, RecordShowsTheCallerAndRedactsTheMessage) {
  kivo::platform::async::ScopedMainActor mainActor;
  OrbelLogger logger("Test");
  {
    KitRecords records;
    logger.warning("保存失败 for key", "/src/a/Store.swift", 42);
    const auto written = records.records();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].level, plog::Level::error);
    EXPECT_EQ(written[0].text, "🔥 | " + fitToUtf16Width("📝 Store:42", 30) + " | <private>");
  }
  {
    KitRecords records(plog::Level::debug, /*reveal=*/true);
    logger.info("loaded", "Store.swift", 7);
    ASSERT_EQ(records.records().size(), 1u);
    EXPECT_EQ(records.records()[0].text, "🔥 | " + fitToUtf16Width("📝 Store:7", 30) + " | 💾 loaded");
  }
  mainActor.runUntilIdle();
  ASSERT_EQ(logger.logs().size(), 2u);
  const OrbelLogEntry& entry = logger.logs()[0];
  EXPECT_EQ(entry.message, "🔥 | ❌ 保存失败 for key");
  EXPECT_EQ(entry.originalMessage, "保存失败 for key");
  EXPECT_EQ(entry.caller, "Store");
  EXPECT_EQ(entry.line, 42);
  EXPECT_EQ(entry.level, Level::warning);
  EXPECT_NE(entry.id, logger.logs()[1].id);
}

TEST(OrbelLogger, RecordTypeFollowsTheLevel) {
  kivo::platform::async::ScopedMainActor mainActor;
  KitRecords records;
  OrbelLogger logger("Test");
  logger.info("a", "f", 1);
  logger.warning("b", "f", 2);
  logger.error("c", "f", 3);
  logger.debug("d", "f", 4);
  const auto written = records.records();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0].level, plog::Level::info);
  EXPECT_EQ(written[1].level, plog::Level::error);
  EXPECT_EQ(written[2].level, plog::Level::error);
  EXPECT_EQ(written[3].level, plog::Level::debug);
  mainActor.runUntilIdle();
}

TEST(OrbelLogger, EntriesCarryTheMarkerOfTheWritingThreadAndTheSourceFile) {
  kivo::platform::async::ScopedMainActor mainActor;
  KitRecords records(std::nullopt);
  OrbelLogger logger("Test");
  std::thread([&] {
    plog::setCurrentThreadQualityOfService(plog::QualityOfService::utility);
    logger.error("from a worker");
  }).join();
  mainActor.runUntilIdle();
  ASSERT_EQ(logger.logs().size(), 1u);
  EXPECT_EQ(logger.logs()[0].message, "4️⃣ | 📝 from a worker");
  EXPECT_EQ(logger.logs()[0].caller, "OrbelLoggerTests");
}

TEST(OrbelLogger, ObserversAreToldBeforeEachChange) {
  kivo::platform::async::ScopedMainActor mainActor;
  KitRecords records(std::nullopt);
  OrbelLogger logger("Test");
  std::vector<std::size_t> sizesSeen;
  auto observation = logger.observeWillChange([&] { sizesSeen.push_back(logger.logs().size()); });
  logger.info("one", "f", 1);
  logger.info("two", "f", 2);
  mainActor.runUntilIdle();
  logger.clearLogs();
  EXPECT_TRUE(logger.logs().empty());
  logger.setApp("Other");
  EXPECT_EQ(sizesSeen, (std::vector<std::size_t>{0, 1, 2, 0}));

  observation.cancel();
  logger.info("three", "f", 3);
  mainActor.runUntilIdle();
  EXPECT_EQ(sizesSeen.size(), 4u);
  EXPECT_EQ(logger.app(), "Other");
  EXPECT_EQ(OrbelLogger::shared().app(), "Default");
}

TEST(OrbelLogger, CallerKeepsTheFileNameWithoutExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/File.test.cpp", "File"},
      {"plain", "plain"},
      {"dir/", "dir"},
      {"/", "/"},
      {".hidden", "hidden"},
      {"...", "..."},
      {"Module/File.swift", "File"},
  };
  for (const auto& [caller, reduced] : cases) EXPECT_EQ(OrbelLogger::reduceCaller(caller), reduced) << caller;
}

TEST(OrbelLogEntry, LevelsHaveIconsAndColours) {
  EXPECT_EQ(icon(Level::info), "info.circle");
  EXPECT_EQ(icon(Level::warning), "exclamationmark.triangle");
  EXPECT_EQ(icon(Level::error), "xmark.circle");
  EXPECT_EQ(icon(Level::debug), "doc.text.magnifyingglass");
  EXPECT_EQ(color(Level::info), NamedColor::primary);
  EXPECT_EQ(color(Level::warning), NamedColor::orange);
  EXPECT_EQ(color(Level::error), NamedColor::red);
  EXPECT_EQ(color(Level::debug), NamedColor::blue);
}
