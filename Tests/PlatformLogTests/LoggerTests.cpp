#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Log/LogSettings.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Log/Logger.hpp"

namespace {

using namespace kivo::platform::log;

// Collects the records of one sink; restores the process-wide settings afterwards.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setMinimumLevel(Level::debug);
    setRevealPrivateData(false);
    token = addSink([this](const Record& record) {
      std::lock_guard lock(mutex);
      records.push_back(record);
    });
  }
  void TearDown() override {
    token.cancel();
    setMinimumLevel(Level::info);
    setRevealPrivateData(false);
  }

  std::vector<std::string> texts() {
    std::lock_guard lock(mutex);
    std::vector<std::string> result;
    for (const auto& record : records) result.push_back(record.text);
    return result;
  }

  Logger logger{"com.vorlane.kivo.tests", "logger"};
  std::mutex mutex;
  std::vector<Record> records;
  SinkToken token;
};

TEST_F(LoggerTest, ALoggerKeptOffStandardErrorStillReachesTheSinks) {
  Logger("com.vorlane.kivo.tests", "quiet", Logger::Echo::none).error("failed ", pub(1));
  EXPECT_EQ(texts(), std::vector<std::string>{"failed 1"});
}

TEST_F(LoggerTest, PrivateArgumentsAreRedactedUnlessRevealed) {
  const std::string secret = "sk-live-123";
  logger.info("user ", priv(secret), " has ", pub(3), " keys");
  logger.error(msg("nested ", priv(secret)), " and ", priv(7));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].text, "user <private> has 3 keys");
  EXPECT_EQ(records[0].subsystem, "com.vorlane.kivo.tests");
  EXPECT_EQ(records[0].category, "logger");
  EXPECT_EQ(records[0].level, Level::info);
  EXPECT_EQ(records[1].text, "nested <private> and <private>");
  EXPECT_EQ(records[1].level, Level::error);

  setRevealPrivateData(true);
  logger.info("user ", priv(secret), " has ", pub(3), " keys");
  EXPECT_EQ(texts().back(), "user sk-live-123 has 3 keys");
}

TEST_F(LoggerTest, RedactionIsDecidedWhenTheRecordIsMade) {
  Message message = msg("token ", priv("abc"));
  setRevealPrivateData(true);
  logger.info(message);
  setRevealPrivateData(false);
  logger.info(message);
  EXPECT_EQ(texts(), (std::vector<std::string>{"token abc", "token <private>"}));
}

TEST_F(LoggerTest, ValuesAreShownInTheirPlainTextForm) {
  const char* nothing = nullptr;
  std::string_view view = "view";
  logger.info(pub(-12), " ", pub(42u), " ", pub(1.5), " ", pub(true), " ", pub('c'), " ", pub(view), " ",
              pub(std::filesystem::path("/tmp/a b")), " ", pub(nothing), " ", pub(""));
  EXPECT_EQ(texts(), (std::vector<std::string>{"-12 42 1.5 true c view /tmp/a b (null) "}));
}

struct Counted {
  int* conversions;
  std::string string() const {
    ++*conversions;
    return "counted";
  }
};

TEST_F(LoggerTest, MinimumLevelFiltersRecordsAndSkipsComposingThem) {
  struct Case {
    std::optional<Level> minimum;
    std::vector<Level> written;
  };
  const std::vector<Case> cases = {
      {Level::debug, {Level::debug, Level::info, Level::notice, Level::error, Level::fault}},
      {Level::info, {Level::info, Level::notice, Level::error, Level::fault}},
      {Level::error, {Level::error, Level::fault}},
      {std::nullopt, {}},
  };
  const std::vector<Level> all = {Level::debug, Level::info, Level::notice, Level::error, Level::fault};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minimum ? std::string(toString(*c.minimum)) : "off");
    setMinimumLevel(c.minimum);
    {
      std::lock_guard lock(mutex);
      records.clear();
    }
    int conversions = 0;
    for (Level level : all) logger.log(level, "value ", pub(Counted{&conversions}));
    std::vector<Level> written;
    for (const auto& record : records) written.push_back(record.level);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(conversions, static_cast<int>(c.written.size()));
    for (Level level : all) {
      bool expected = std::find(c.written.begin(), c.written.end(), level) != c.written.end();
      EXPECT_EQ(logger.isEnabled(level), expected) << toString(level);
    }
  }
}

TEST_F(LoggerTest, ASinkTokenRemovesItsSinkOnceAndOnlyItsOwn) {
  int secondCalls = 0;
  SinkToken second = addSink([&](const Record&) { ++secondCalls; });
  logger.info("one");
  second.cancel();
  second.cancel();
  EXPECT_FALSE(second.isActive());
  logger.info("two");
  EXPECT_EQ(secondCalls, 1);
  EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two"}));

  int thirdCalls = 0, fourthCalls = 0;
  std::optional<SinkToken> third = addSink([&](const Record&) { ++thirdCalls; });
  SinkToken fourth = addSink([&](const Record&) { ++fourthCalls; });
  *third = std::move(fourth);  // the overwritten token removes its sink; the moved one lives on
  logger.info("three");
  third.reset();
  logger.info("four");
  EXPECT_EQ(thirdCalls, 0);
  EXPECT_EQ(fourthCalls, 1);
}

TEST_F(LoggerTest, ASinkCanRemoveItselfDuringItsCall) {
  SinkToken self;
  int calls = 0;
  self = addSink([&](const Record&) {
    ++calls;
    self.cancel();
  });
  logger.info("first");
  logger.info("second");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(texts().size(), 2u);
}

TEST_F(LoggerTest, NoSinkCallAfterRemovalReturnsWhileOthersLog) {
  std::atomic<bool> removed{false};
  std::atomic<int> lateCalls{0};
  std::atomic<int> calls{0};
  // A call still running when removal returns would see `removed` at its end.
  SinkToken watched = addSink([&](const Record&) {
    ++calls;
    for (int i = 0; i < 20; ++i) std::this_thread::yield();
    if (removed.load()) ++lateCalls;
  });
  token.cancel();  // keep the fixture's vector out of this test
  setMinimumLevel(Level::error);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&] {
      Logger quiet("com.vorlane.kivo.tests", "writers");
      while (!stop.load()) quiet.error("spin");
    });
  }
  while (calls.load() < 100) std::this_thread::yield();
  watched.cancel();
  removed.store(true);
  stop.store(true);
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(lateCalls.load(), 0);
}

}  // namespace
