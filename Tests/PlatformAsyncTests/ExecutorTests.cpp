#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/RunLoop.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/WorkerPool.hpp"

using namespace kivo::platform::async;
using namespace std::chrono_literals;

TEST(MainQueue, RunsPostedJobsInFifoOrderFromAnyThread) {
  ScopedMainActor main;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) MainActor::post([&order, i] { order.push_back(i); });
  std::thread([&] { MainActor::post([&order] { order.push_back(5); }); }).join();
  main.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(MainQueue, RunLoopIsFifoAndStops) {
  auto loop = RunLoop::make();
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) loop->post([&order, i] { order.push_back(i); });
  loop->postAfter(0s, [&] {
    order.push_back(99);
    loop->stop();
  });
  loop->run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 99}));
  EXPECT_TRUE(loop->isCurrent());
}

TEST(MainQueue, RunLoopRunsTasksWithRealTimers) {
  auto loop = RunLoop::make();
  auto previous = MainActor::install(loop);
  bool done = false;
  spawn([&]() -> Task<void> {
    co_await sleepFor(1ms);
    done = true;
    loop->stop();
  });
  loop->run();
  MainActor::install(previous);
  EXPECT_TRUE(done);
}

TEST(BlockingWork, ResumesOnTheMainActorWithTheResult) {
  ScopedMainActor main;
  std::thread::id workerThread;
  std::thread::id resumedThread;
  int value = 0;
  spawn([&]() -> Task<void> {
    value = co_await runBlocking([&] {
      workerThread = std::this_thread::get_id();
      return 41 + 1;
    });
    resumedThread = std::this_thread::get_id();
  });
  main.runUntilIdle();
  EXPECT_EQ(value, 42);
  EXPECT_NE(workerThread, std::this_thread::get_id());
  EXPECT_EQ(resumedThread, std::this_thread::get_id());
}

TEST(BlockingWork, CapturesOfTheLambdaSurviveTheSuspension) {
  // The worker runs the lambda after the task has suspended; its captures must still be there. It is
  // named before the co_await: GCC 12 destroys a closure written inside one twice.
  ScopedMainActor main;
  std::size_t total = 0;
  spawn([&]() -> Task<void> {
    std::vector<std::string> names{std::string(64, 'a'), std::string(64, 'b')};
    auto blocking = [names] { return names[0].size() + names[1].size(); };
    total = co_await runBlocking(std::move(blocking));
  });
  main.runUntilIdle();
  EXPECT_EQ(total, 128u);
}

namespace {

std::string currentThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

}  // namespace

TEST(BlockingWork, WorkerThreadsCarryNumberedNamesForDebuggersAndProfilers) {
  WorkerPool pool(2);
  std::vector<std::future<std::string>> names;
  for (int job = 0; job < 8; ++job) {
    auto named = std::make_shared<std::promise<std::string>>();
    names.push_back(named->get_future());
    pool.post([named] { named->set_value(currentThreadName()); });
  }
  for (auto& name : names) {
    const std::string value = name.get();
    EXPECT_TRUE(value == "kivo-worker-1" || value == "kivo-worker-2") << value;
  }
}

TEST(BlockingWork, ThePoolStartsItsThreadsOnlyAsJobsFindNoWaitingWorker) {
  const auto threadsOfThisProcess = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
  };
  const std::size_t before = threadsOfThisProcess();
  WorkerPool pool(3);
  EXPECT_EQ(threadsOfThisProcess(), before);
  // Jobs that block all run at once, each on a thread of its own, up to the size.
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::vector<std::future<std::string>> names;
  for (int job = 0; job < 3; ++job) {
    auto ran = std::make_shared<std::promise<std::string>>();
    names.push_back(ran->get_future());
    pool.post([ran, released] {
      ran->set_value(currentThreadName());
      released.wait();
    });
  }
  bool allStarted = true;
  for (auto& name : names) allStarted = allStarted && name.wait_for(60s) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(allStarted) << "a job found no thread";
  std::set<std::string> threads;
  for (auto& name : names) threads.insert(name.get());
  EXPECT_EQ(threads, (std::set<std::string>{"kivo-worker-1", "kivo-worker-2", "kivo-worker-3"}));
}

TEST(SerialExecutorTest, RunsJobsOneAtATimeInOrderAndReturnsToTheCaller) {
  ScopedMainActor main;
  auto actor = SerialExecutor::make("test.actor");
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) {
    actor->post([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  bool onActor = false;
  bool backOnMain = false;
  spawn([&]() -> Task<void> {
    onActor = co_await actor->perform([&] { return actor->isCurrent(); });
    backOnMain = MainActor::isCurrent();
  });
  main.runUntilIdle();
  actor->dispatchSync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_TRUE(onActor);
  EXPECT_TRUE(backOnMain);
}

TEST(SerialExecutorTest, DispatchSyncRunsOnTheExecutorAndRethrows) {
  auto actor = SerialExecutor::make("test.sync");
  bool onActor = false;
  actor->dispatchSync([&] { onActor = actor->isCurrent(); });
  EXPECT_TRUE(onActor);
  EXPECT_THROW(actor->dispatchSync([] { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(ManualClock, TimersFireInTimeOrderOnlyWhenAdvanced) {
  ScopedMainActor main;
  std::vector<int> order;
  auto& executor = main.executor();
  executor.postAfter(3s, [&] { order.push_back(3); });
  executor.postAfter(1s, [&] { order.push_back(1); });
  auto cancelled = executor.postAfter(2s, [&] { order.push_back(2); });
  cancelled->cancel();
  main.runUntilIdle();
  EXPECT_TRUE(order.empty());
  const auto start = executor.now();
  main.advance(10s);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_EQ(executor.now() - start, 10s);
}
