#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Log/CurrentThread.hpp"
#include "Platform/Log/LogSettings.hpp"
#include "Platform/Log/LogSink.hpp"
#include "Platform/Log/Logger.hpp"

namespace {

using namespace kivo::platform::log;

template <class Body>
auto onNewThread(Body body) {
  decltype(body()) result{};
  std::thread thread([&] { result = body(); });
  thread.join();
  return result;
}

TEST(CurrentThread, QualityOfServiceIsPerThreadAndUnspecifiedUntilSet) {
  std::vector<QualityOfService> seen(3, QualityOfService::default_);
  std::thread utility([&] {
    setCurrentThreadQualityOfService(QualityOfService::utility);
    seen[0] = currentThreadQualityOfService();
  });
  std::thread background([&] {
    setCurrentThreadQualityOfService(QualityOfService::background);
    seen[1] = currentThreadQualityOfService();
  });
  std::thread untouched([&] { seen[2] = currentThreadQualityOfService(); });
  utility.join();
  background.join();
  untouched.join();
  EXPECT_EQ(seen, (std::vector<QualityOfService>{QualityOfService::utility, QualityOfService::background,
                                                 QualityOfService::unspecified}));
  EXPECT_EQ(currentThreadQualityOfService(), QualityOfService::unspecified);
}

TEST(CurrentThread, TheInitialThreadIsMainUntilAnotherIsMarked) {
  ASSERT_TRUE(isMainThread());  // the test runner's thread is the process's initial thread
  EXPECT_FALSE(onNewThread([] { return isMainThread(); }));

  bool markedIsMain = false, initialStillMain = true;
  std::thread marked([&] {
    markCurrentThreadAsMain();
    markedIsMain = isMainThread();
    initialStillMain = onNewThread([] { return isMainThread(); });
  });
  marked.join();
  EXPECT_TRUE(markedIsMain);
  EXPECT_FALSE(initialStillMain);
  EXPECT_FALSE(isMainThread());

  markCurrentThreadAsMain();
  EXPECT_TRUE(isMainThread());
}

TEST(CurrentThread, RecordsCarryTheWritingThread) {
  setMinimumLevel(Level::info);
  std::mutex mutex;
  std::vector<ThreadInfo> threads;
  SinkToken token = addSink([&](const Record& record) {
    if (record.category != "threads") return;
    std::lock_guard lock(mutex);
    threads.push_back(record.thread);
  });
  Logger logger("com.vorlane.kivo.tests", "threads");
  logger.info("main");
  std::int64_t workerID = 0;
  std::thread worker([&] {
    setCurrentThreadQualityOfService(QualityOfService::userInitiated);
    workerID = currentThreadID();
    logger.info("worker");
  });
  worker.join();
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], (ThreadInfo{currentThreadID(), true, QualityOfService::unspecified}));
  EXPECT_EQ(threads[1], (ThreadInfo{workerID, false, QualityOfService::userInitiated}));
  EXPECT_NE(workerID, currentThreadID());
}

}  // namespace
