#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Log/LogStore.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::platform::log {
namespace {

using std::chrono::system_clock;

Record record(std::string subsystem, std::string text) {
  return Record{system_clock::now(), std::move(subsystem), "category", Level::info, std::move(text), {}};
}

std::vector<std::string> texts(const std::vector<LogEntry>& entries) {
  std::vector<std::string> found;
  for (const auto& entry : entries) found.push_back(entry.text);
  return found;
}

TEST(LogStoreTests, SelectsSubsystemsThatEqualOrContinueARootAfterADot) {
  LogStore store(LogStore::Limits{});
  for (const char* subsystem : {"com.vorlane.kivo", "com.vorlane.kivo.provider-storage", "com.vorlane.kivoextra",
                                "com.kit.llm.provider", "com.kit.llmx", "com.vorlane.kernel"}) {
    store.append(record(subsystem, subsystem));
  }
  EXPECT_EQ(
      texts(store.entries(system_clock::time_point{}, {"com.vorlane.kivo", "com.kit.llm"})),
      (std::vector<std::string>{"com.vorlane.kivo", "com.vorlane.kivo.provider-storage", "com.kit.llm.provider"}));
}

// Dates are taken under the store's lock: whatever the threads do, the entries' dates never go
// back, so a reader that resumes at the newest date it saw misses nothing.
TEST(LogStoreTests, DatesFollowArrivalAndReadsIncludeTheirStart) {
  LogStore store(LogStore::Limits{});
  std::vector<std::thread> writers;
  for (int thread = 0; thread < 4; ++thread) {
    writers.emplace_back([&store, thread] {
      for (int i = 0; i < 500; ++i) store.append(record("r", std::to_string(thread)));
    });
  }
  for (auto& writer : writers) writer.join();
  const auto all = store.entries(system_clock::time_point{}, {"r"});
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.date < b.date; }));

  const auto from = all[1000].date;
  const auto later = store.entries(from, {"r"});
  EXPECT_EQ(later.front().date, from);
  EXPECT_GE(later.size(), 1000u);
}

TEST(LogStoreTests, KeepsWithinItsByteLimitDroppingTheOldest) {
  LogStore store(LogStore::Limits{std::chrono::seconds(600), 30});
  for (const char* text : {"first-entry", "second-entry", "third-entry"}) store.append(record("r", text));
  EXPECT_EQ(texts(store.entries(system_clock::time_point{}, {"r"})), (std::vector<std::string>{"third-entry"}));
}

TEST(LogStoreTests, TheSharedStoreReceivesWhatLoggersWrite) {
  LogStore& shared = LogStore::shared();
  const auto since = system_clock::now();
  const Logger logger("com.vorlane.kivo.log-store-test", "probe", Logger::Echo::none);
  logger.error("value ", pub(7), " secret ", priv(std::string("hidden")));
  const auto entries = shared.entries(since, {"com.vorlane.kivo.log-store-test"});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "value 7 secret <private>");
  EXPECT_EQ(entries[0].category, "probe");
  EXPECT_EQ(entries[0].level, Level::error);
}

}  // namespace
}  // namespace kivo::platform::log
