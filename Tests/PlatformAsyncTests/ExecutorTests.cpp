/*
 * Checks the executors that asynchronous code runs on: the main actor's queue, a run loop, the
 * worker pool, serial executors, the timer thread and a manual clock. Jobs record what they saw
 * (an order, a thread id, a thread name), and the test compares it once a drain, a join or a
 * future shows that they have run. The tests that fill the shared pool follow one pattern: block a
 * job on each worker, wait until all are occupied, act, then release them. The state those jobs
 * use sits behind a shared_ptr, with one mutex and one condition variable. Waits on other threads
 * are mostly bounded at 60 seconds, so a deadlock shows up as a failure rather than a hang.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/PoolThread.hpp"
#include "Platform/Async/RunLoop.hpp"
#include "Platform/Async/SerialExecutor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/TimerThread.hpp"
#include "Platform/Async/WorkerPool.hpp"

using namespace kivo::platform::async;
using namespace std::chrono_literals;

// The helper thread is joined before the queue is drained, so its 5 is certain to be posted after
// 0 to 4. Nothing runs until runUntilIdle(), which is why the plain vector needs no lock.
TEST(MainQueue, RunsPostedJobsInFifoOrderFromAnyThread) {
  ScopedMainActor main;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) MainActor::post([&order, i] { order.push_back(i); });
  std::thread([&] { MainActor::post([&order] { order.push_back(5); }); }).join();
  main.runUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// The zero-delay timer has to land behind the three jobs already posted, which is why 99 comes
// last. Its callback also stops the loop, and without that run() would not return here. The loop
// still counts as current on this thread after run() has returned.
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
  // Installed before spawn() so that the task and its sleep belong to this loop. The previous main
  // actor is put back after the run, so later code doesn't post to a loop that nobody runs.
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

// One runUntilIdle() has to be enough, so it must also wait for the result that is still out on a
// worker and not merely empty the queue. The two thread ids show the split: the lambda runs
// elsewhere, the code after co_await runs on the test's own thread.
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
    // Strings of 64 characters are too long for the usual small-string buffer, so their text is on
    // the heap and a capture destroyed too early would not go unnoticed. The expected total is 64
    // + 64 = 128.
    std::vector<std::string> names{std::string(64, 'a'), std::string(64, 'b')};
    // Captures by value, so the closure owns its own copy of the strings and doesn't depend on the
    // local vector.
    auto blocking = [names] { return names[0].size() + names[1].size(); };
    total = co_await runBlocking(std::move(blocking));
  });
  main.runUntilIdle();
  EXPECT_EQ(total, 128u);
}

namespace {

// Linux limits a thread name to 16 bytes including the terminator, and "kivo-worker-1" takes 13
// characters plus one. The buffer starts zeroed, so a failed call gives an empty name, not
// garbage.
std::string currentThreadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

}  // namespace

// Which worker takes which job is left open, so each of the eight names may be either one. What
// the test pins down is the numbering: it starts at 1 and does not go past the pool's size of 2.
TEST(BlockingWork, WorkerThreadsCarryNumberedNamesForDebuggersAndProfilers) {
  WorkerPool pool(2);
  std::vector<std::future<std::string>> names;
  for (int job = 0; job < 8; ++job) {
    // A promise can only be moved. Holding it through a shared_ptr keeps the job copyable and
    // keeps the promise alive until the job has set it.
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
  // Linux lists one directory entry under /proc/self/task for each live thread, so counting the
  // entries counts the threads of the whole process. The tests therefore compare with a count
  // taken beforehand, not with a fixed number.
  const auto threadsOfThisProcess = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
  };
  const std::size_t before = threadsOfThisProcess();
  WorkerPool pool(3);
  // Constructing the pool must not start a thread. The count is taken before any job is posted,
  // since a post may start one.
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
  // The && stops waiting after the first timeout, so a failing run costs one 60-second wait and
  // not three.
  for (auto& name : names) allStarted = allStarted && name.wait_for(60s) == std::future_status::ready;
  // Released before the assertion, because ASSERT_TRUE leaves the test at once and the jobs would
  // otherwise still be blocked at that point.
  release.set_value();
  ASSERT_TRUE(allStarted) << "a job found no thread";
  // A set drops duplicates, so three entries mean that three different threads ran the three
  // blocking jobs.
  std::set<std::string> threads;
  for (auto& name : names) threads.insert(name.get());
  EXPECT_EQ(threads, (std::set<std::string>{"kivo-worker-1", "kivo-worker-2", "kivo-worker-3"}));
}

TEST(BlockingWork, ThreadsIdleForTheirLifetimeEndAndLaterJobsStartThemAgain) {
  const auto threadsOfThisProcess = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
  };
  // Polls because idle threads end in their own time. The 3000 rounds of 10 ms allow at least 30
  // seconds, and the count is read once more at the end so that a failure reports the real number.
  const auto awaitThreads = [&](std::size_t expected) {
    for (int round = 0; round < 3000 && threadsOfThisProcess() != expected; ++round) std::this_thread::sleep_for(10ms);
    return threadsOfThisProcess();
  };
  const std::size_t before = threadsOfThisProcess();
  // The second argument is how long a worker may sit idle before it ends. It is short here so that
  // the test can watch all three go.
  WorkerPool pool(3, 50ms);
  // Declared after the pool and so destroyed before it. If an assertion leaves the test early, the
  // abandoned promise makes the shared future ready and the blocked jobs can finish.
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::vector<std::future<void>> started;
  for (int job = 0; job < 3; ++job) {
    auto ran = std::make_shared<std::promise<void>>();
    started.push_back(ran->get_future());
    pool.post([ran, released] {
      ran->set_value();
      released.wait();
    });
  }
  for (auto& job : started) ASSERT_EQ(job.wait_for(60s), std::future_status::ready);
  // All three jobs are still blocked in released.wait(), so no worker is idle and the count can't
  // drop while it is read.
  EXPECT_EQ(threadsOfThisProcess(), before + 3);
  release.set_value();
  EXPECT_EQ(awaitThreads(before), before);

  // A job after that gets a thread again, with the first name.
  auto named = std::make_shared<std::promise<std::string>>();
  auto name = named->get_future();
  pool.post([named] { named->set_value(currentThreadName()); });
  ASSERT_EQ(name.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(name.get(), "kivo-worker-1");
}

TEST(SerialExecutorTest, RunsJobsOneAtATimeInOrderAndReturnsToTheCaller) {
  ScopedMainActor main;
  auto actor = SerialExecutor::make("test.actor");
  // Atomic because overlapping jobs, the very fault looked for, would touch it from two threads.
  // fetch_add returns the value before the addition, so anything but 0 means that another job is
  // inside.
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
    // perform() suspends the task, runs the function on the executor and hands back its result.
    // The line after it checks that the task itself has resumed on the main actor.
    onActor = co_await actor->perform([&] { return actor->isCurrent(); });
    backOnMain = MainActor::isCurrent();
  });
  main.runUntilIdle();
  // An empty synchronous job serves as a barrier: it runs behind everything posted earlier, so all
  // 50 jobs are finished before the plain vector is read and before the locals they refer to go
  // away.
  actor->dispatchSync([] {});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_TRUE(onActor);
  EXPECT_TRUE(backOnMain);
}

// dispatchSync() returns only after the function has run, so the local can be captured by
// reference and read straight away. An exception thrown inside comes out at the call, on the
// caller's side.
TEST(SerialExecutorTest, DispatchSyncRunsOnTheExecutorAndRethrows) {
  auto actor = SerialExecutor::make("test.sync");
  bool onActor = false;
  actor->dispatchSync([&] { onActor = actor->isCurrent(); });
  EXPECT_TRUE(onActor);
  EXPECT_THROW(actor->dispatchSync([] { throw std::runtime_error("x"); }), std::runtime_error);
}

// Every thread of the shared pool in dispatchSync on one executor at once, with a job queued before
// them whose drain was posted to the pool after the pool was full: the callers drain it themselves,
// in order, instead of waiting for a pool thread that none of them will free.
TEST(SerialExecutorTest, DispatchSyncFromEveryPoolThreadAtOnceNeverWaitsForThePool) {
  // This must match the shared pool's real size. A smaller number would leave a worker free to
  // drain the executor, and a larger one would never see all its jobs occupied.
  const std::size_t threads =
      WorkerPool::sharedPoolSize(std::getenv("KIVO_WORKER_POOL_THREADS"), std::thread::hardware_concurrency());
  // Shared with the jobs, which may outlive a failed test.
  struct Shared {
    std::shared_ptr<SerialExecutor> actor = SerialExecutor::make("test.saturated");
    std::mutex lock;
    std::condition_variable changed;
    std::size_t occupied = 0;
    bool queuedFirst = false;
    std::vector<std::string> order;
    std::size_t done = 0;
  };
  auto shared = std::make_shared<Shared>();
  for (std::size_t job = 0; job < threads; ++job) {
    WorkerPool::shared().post([shared, job] {
      std::unique_lock guard(shared->lock);
      ++shared->occupied;
      shared->changed.notify_all();
      // Every pool thread is taken before any of them goes on.
      shared->changed.wait(guard, [&] { return shared->queuedFirst; });
      // The function passed to dispatchSync() takes the same mutex, which is not recursive, so
      // holding it across the call would deadlock.
      guard.unlock();
      shared->actor->dispatchSync([&] {
        std::lock_guard held(shared->lock);
        shared->order.push_back("sync " + std::to_string(job));
      });
      std::lock_guard counted(shared->lock);
      ++shared->done;
      shared->changed.notify_all();
    });
  }
  std::unique_lock guard(shared->lock);
  ASSERT_TRUE(shared->changed.wait_for(guard, 60s, [&] { return shared->occupied == threads; }))
      << "the pool is busy elsewhere";
  // Posted before queuedFirst is set, so this job is in the executor's queue ahead of every
  // dispatchSync() call. The test holds the mutex meanwhile, and no pool job can pass its wait
  // until the wait_for() below gives it up.
  shared->actor->post([shared] {
    std::lock_guard held(shared->lock);
    shared->order.push_back("queued");
  });
  shared->queuedFirst = true;
  shared->changed.notify_all();
  const bool finished = shared->changed.wait_for(guard, 60s, [&] { return shared->done == threads; });
  ASSERT_TRUE(finished) << shared->done << " of " << threads << " callers came back: the pool is deadlocked";
  // One entry from the queued job plus one from each caller. Only the first place is checked,
  // because the callers race and their order among themselves is open.
  ASSERT_EQ(shared->order.size(), threads + 1);
  EXPECT_EQ(shared->order.front(), "queued");
  guard.unlock();
  // And the executor serves an ordinary post afterwards.
  auto later = std::make_shared<std::promise<bool>>();
  shared->actor->post([shared, later] { later->set_value(shared->actor->isCurrent()); });
  auto answer = later->get_future();
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(answer.get());
}

// A caller that finds the executor idle runs its function on its own thread, as the executor; the
// jobs posted meanwhile still run, one at a time and in order.
TEST(SerialExecutorTest, DispatchSyncOnAnIdleExecutorRunsOnTheCallersThreadAndHandsTheRestOn) {
  auto actor = SerialExecutor::make("test.inline");
  std::thread::id ranOn;
  std::vector<int> order;
  std::promise<void> posted;
  actor->dispatchSync([&] {
    ranOn = std::this_thread::get_id();
    EXPECT_TRUE(actor->isCurrent());
    // Posted from inside the running function, these must wait until it ends, even though they
    // come from the executor's own thread.
    for (int i = 0; i < 3; ++i) actor->post([&, i] { order.push_back(i); });
    // The last job in the queue. Once its promise is ready the three before it are done, so the
    // vector can be read without a lock.
    actor->post([&] { posted.set_value(); });
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // Running inline makes the thread count as the executor only for the length of the call.
  EXPECT_FALSE(actor->isCurrent());
  ASSERT_EQ(posted.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// A caller on a thread of its own (the main actor's, say) never runs a posted job inside whatever
// it is in the middle of: with the pool busy, it waits until a pool thread runs the job queued
// before its function, then its function runs.
TEST(SerialExecutorTest, DispatchSyncOffThePoolLeavesPostedJobsToThePool) {
  const std::size_t threads =
      WorkerPool::sharedPoolSize(std::getenv("KIVO_WORKER_POOL_THREADS"), std::thread::hardware_concurrency());
  struct Shared {
    std::shared_ptr<SerialExecutor> actor = SerialExecutor::make("test.off-pool");
    std::mutex lock;
    std::condition_variable changed;
    std::size_t occupied = 0;
    bool released = false;
    std::vector<std::string> order;
    bool postedRanOnThePool = false;
  };
  auto shared = std::make_shared<Shared>();
  for (std::size_t job = 0; job < threads; ++job) {
    WorkerPool::shared().post([shared] {
      std::unique_lock guard(shared->lock);
      ++shared->occupied;
      shared->changed.notify_all();
      shared->changed.wait(guard, [&] { return shared->released; });
    });
  }
  {
    // Held only in this block. The posted job and the caller's function both need the mutex later.
    std::unique_lock guard(shared->lock);
    ASSERT_TRUE(shared->changed.wait_for(guard, 60s, [&] { return shared->occupied == threads; }))
        << "the pool is busy elsewhere";
  }
  // All workers are blocked, so this job stays queued until the release below and the caller finds
  // the executor with work ahead of it.
  shared->actor->post([shared] {
    std::lock_guard held(shared->lock);
    shared->order.push_back("posted");
    shared->postedRanOnThePool = isWorkerPoolThread();
  });
  std::thread caller([shared] {
    shared->actor->dispatchSync([shared] {
      std::lock_guard held(shared->lock);
      shared->order.push_back("sync");
    });
  });
  // Time for the caller to reach its wait (were it not there yet, the order is the same).
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard guard(shared->lock);
    shared->released = true;
    shared->changed.notify_all();
  }
  caller.join();
  // No lock is needed: the caller thread has been joined, and its function ran after the posted
  // job.
  EXPECT_EQ(shared->order, (std::vector<std::string>{"posted", "sync"}));
  EXPECT_TRUE(shared->postedRanOnThePool);
}

// A deadline for work that every pool thread is blocked in fires all the same: its job runs on the
// timer thread, not on the pool. A cancelled one never runs.
TEST(TimerThreadTest, FiresWhileEveryPoolThreadWaitsForItAndNeverOnceCancelled) {
  const std::size_t threads =
      WorkerPool::sharedPoolSize(std::getenv("KIVO_WORKER_POOL_THREADS"), std::thread::hardware_concurrency());
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t occupied = 0;
    bool fired = false;
    std::size_t released = 0;
    // Atomic because the cancelled timer's callback would set it without taking the mutex.
    std::atomic<bool> cancelledRan{false};
  };
  auto shared = std::make_shared<Shared>();
  for (std::size_t job = 0; job < threads; ++job) {
    WorkerPool::shared().post([shared] {
      std::unique_lock guard(shared->lock);
      ++shared->occupied;
      shared->changed.notify_all();
      shared->changed.wait(guard, [&] { return shared->fired; });
      ++shared->released;
      shared->changed.notify_all();
    });
  }
  std::unique_lock guard(shared->lock);
  ASSERT_TRUE(shared->changed.wait_for(guard, 60s, [&] { return shared->occupied == threads; }))
      << "the pool is busy elsewhere";
  // Let go here because the deadline's callback needs the mutex to set fired.
  guard.unlock();
  auto cancelled = runOnTimerThreadAfter(1ms, [shared] { shared->cancelledRan = true; });
  cancelled->cancel();
  auto deadline = runOnTimerThreadAfter(20ms, [shared] {
    std::lock_guard held(shared->lock);
    shared->fired = true;
    shared->changed.notify_all();
  });
  // The deadline may have fired already. wait_for() tests its condition before it sleeps, so a
  // notification sent in between is not lost.
  guard.lock();
  ASSERT_TRUE(shared->changed.wait_for(guard, 60s, [&] { return shared->released == threads; }))
      << "the deadline did not fire while the pool was busy";
  guard.unlock();
  std::this_thread::sleep_for(50ms);  // past the cancelled timer's time
  EXPECT_FALSE(shared->cancelledRan.load());
}

// Without a usable setting the hardware count is kept within 4 to 16: 2 becomes 4, 64 becomes 16
// and 15 stays. A setting from 1 to 256 wins even over a small machine, while 0 and 257 fall back
// to the hardware. Only plain digits count, so a sign, a leading space or a trailing letter
// rejects the whole text, as does a number too large for a 64-bit integer.
TEST(WorkerPoolSize, TheSettingWinsWhenItIsAWholeNumberInRange) {
  struct Case {
    const char* setting;
    unsigned hardware;
    std::size_t size;
  };
  for (const Case& c : std::vector<Case>{{nullptr, 15, 15},
                                         {nullptr, 2, 4},
                                         {nullptr, 64, 16},
                                         {"", 15, 15},
                                         {"4", 15, 4},
                                         {"1", 15, 1},
                                         {"256", 2, 256},
                                         {"257", 15, 15},
                                         {"0", 15, 15},
                                         {"-3", 15, 15},
                                         {"+4", 15, 15},
                                         {" 4", 15, 15},
                                         {"4x", 15, 15},
                                         {"lots", 8, 8},
                                         {"99999999999999999999999", 8, 8}}) {
    EXPECT_EQ(WorkerPool::sharedPoolSize(c.setting, c.hardware), c.size)
        << (c.setting ? c.setting : "(unset)") << " on " << c.hardware;
  }
}

// The 3-second timer is posted first, so the result {1, 3} can only come from ordering by due
// time. runUntilIdle() fires nothing because it doesn't move the clock. advance(10s) moves it by
// the full ten seconds and doesn't stop at the last timer.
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
