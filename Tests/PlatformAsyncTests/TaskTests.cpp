/*
 * Checks coroutine tasks and what is built on them: handles, cancellation, sleeps, repetition,
 * continuations, time limits and channels. Almost everything runs on one thread, on a main actor
 * whose queue moves only with runUntilIdle() and whose clock moves only with advance(). A test
 * therefore spawns a task, drains the queue to bring it to its wait, triggers an event and drains
 * again before it looks at the outcome. Tasks write into the test's locals by reference, so those
 * locals must outlive the tasks.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/Channel.hpp"
#include "Platform/Async/Continuation.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Sleep.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/TimeLimit.hpp"

using namespace kivo::platform::async;
using namespace std::chrono_literals;

namespace {

// Yields first, so the result comes from a task that was suspended and resumed. valueNow() and
// failNow() are the counterparts that end without suspending.
Task<int> addLater(int a, int b) {
  co_await yieldNow();
  co_return a + b;
}

Task<void> fail() {
  co_await yieldNow();
  throw std::runtime_error("boom");
}

Task<int> valueNow(int value) { co_return value; }

// The co_return is never reached, but it makes the function a coroutine. The exception is
// therefore stored in the task and thrown at the co_await, not at the call.
Task<void> failNow() {
  throw std::runtime_error("at once");
  co_return;
}

// Keeps `N` bytes made from `seed` in its frame across a suspension and answers their sum.
template <std::size_t N>
Task<long> bytesAcrossSuspension(unsigned seed) {
  // Written before the suspension and read after it, so the array has to live in the coroutine
  // frame and N sets how large that frame is. Another task writing into the same memory would
  // change the sum.
  std::array<unsigned char, N> bytes;
  // The cast keeps the low 8 bits: seed 40 starts at 280, which is stored as 24. expectedSum()
  // repeats this formula without a coroutine, so the two must change together.
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<unsigned char>(seed * 7 + i);
  co_await yieldNow();
  long sum = 0;
  for (const unsigned char byte : bytes) sum += byte;
  co_return sum;
}

long expectedSum(std::size_t n, unsigned seed) {
  long sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned char>(seed * 7 + i);
  return sum;
}

// gtest builds a new fixture for each test, so every test begins with its own main actor, an empty
// queue and no timers.
struct AsyncTest : ::testing::Test {
  ScopedMainActor main;
};

}  // namespace

// spawn() only queues the task, even when called on the main actor itself. Code after it can
// finish its setup before the first line of the body runs.
TEST_F(AsyncTest, SpawnIsQueuedBehindTheSpawningCode) {
  std::vector<std::string> order;
  auto handle = spawn([&]() -> Task<void> {
    order.push_back("task");
    co_return;
  });
  order.push_back("after spawn");
  EXPECT_EQ(order, std::vector<std::string>{"after spawn"});
  main.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"after spawn", "task"}));
  EXPECT_TRUE(handle.isFinished());
}

TEST_F(AsyncTest, AwaitedTasksReturnValuesAndPropagateErrors) {
  int sum = 0;
  std::string caught;
  spawn([&]() -> Task<void> {
    sum = co_await addLater(2, 3);
    try {
      co_await fail();
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  main.runUntilIdle();
  EXPECT_EQ(sum, 5);
  EXPECT_EQ(caught, "boom");
}

TEST_F(AsyncTest, TasksThatFinishWithoutSuspendingHandBackWithoutGrowingTheStack) {
  // A million in one loop: a nested call per await would overflow the stack long before the end.
  long long sum = 0;
  std::string caught;
  spawn([&]() -> Task<void> {
    for (int i = 0; i < 1'000'000; ++i) sum += co_await valueNow(1);
    try {
      co_await failNow();
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  main.runUntilIdle();
  EXPECT_EQ(sum, 1'000'000);
  EXPECT_EQ(caught, "at once");
}

TEST_F(AsyncTest, FramesMadeAgainAfterOthersEndedKeepEachTasksOwnState) {
  // Frames of three sizes alive together, ended in the reverse order and made again round after
  // round, with frames made here and ended on another thread (which ends while it holds some).
  constexpr std::size_t sizes[] = {40, 300, 900};
  const auto make = [](std::size_t kind, unsigned seed) {
    return kind == 0 ? bytesAcrossSuspension<40>(seed)
                     : kind == 1 ? bytesAcrossSuspension<300>(seed) : bytesAcrossSuspension<900>(seed);
  };
  std::vector<long> sums;
  std::vector<long> expected;
  spawn([&]() -> Task<void> {
    for (unsigned round = 0; round < 20; ++round) {
      std::vector<Task<long>> tasks;
      for (unsigned i = 0; i < 12; ++i) {
        // i % 3 mixes the sizes, giving four tasks of each per round. The seed differs for every
        // task over all rounds, so bytes left from an earlier frame would not add up by chance.
        tasks.push_back(make(i % 3, round * 12 + i));
        expected.push_back(expectedSum(sizes[i % 3], round * 12 + i));
      }
      std::vector<Task<long>> elsewhere;
      for (unsigned i = 0; i < 6; ++i) elsewhere.push_back(make(i % 3, i));
      std::thread([ended = std::move(elsewhere), &make]() mutable {
        // Destroys, on this other thread, frames that were allocated on the main one and never
        // awaited. The next line allocates new ones here.
        ended.clear();
        for (unsigned i = 0; i < 6; ++i) ended.push_back(make(i % 3, i));
      }).join();
      for (auto task = tasks.rbegin(); task != tasks.rend(); ++task) sums.push_back(co_await std::move(*task));
    }
  });
  main.runUntilIdle();
  std::vector<long> expectedInOrder;
  // Each round awaited its 12 tasks backwards, so the expected sums are reversed within each block
  // of 12 while the blocks keep their order. With 240 entries, round 0 copies rbegin + 228 up to
  // rbegin + 240, which is entries 11 down to 0, and the next step copies 23 down to 12.
  for (std::size_t round = 0; round < expected.size(); round += 12) {
    expectedInOrder.insert(expectedInOrder.end(), expected.rbegin() + static_cast<long>(expected.size() - round - 12),
                           expected.rbegin() + static_cast<long>(expected.size() - round));
  }
  EXPECT_EQ(sums, expectedInOrder);
}

// The handle serves in two ways: another task can await value(), and plain code can read result()
// once the task has finished.
TEST_F(AsyncTest, HandleValueDeliversResultToAnotherTask) {
  auto producer = spawn(addLater(20, 22));
  int received = 0;
  spawn([&]() -> Task<void> { received = co_await producer.value(); });
  main.runUntilIdle();
  EXPECT_EQ(received, 42);
  EXPECT_EQ(producer.result(), 42);
}

TEST_F(AsyncTest, CancellationErrorIsDistinctFromOtherErrors) {
  auto handle = spawn([]() -> Task<void> { co_await sleepFor(10s); });
  // Brings the task into its sleep first, so the cancellation meets a waiting task and not one
  // that has yet to start.
  main.runUntilIdle();
  handle.cancel();
  main.runUntilIdle();
  ASSERT_TRUE(handle.isFinished());
  bool sawCancellation = false;
  try {
    handle.result();
  } catch (const std::exception&) {
    // Handlers are tried in order, so this one would catch CancellationError first if it derived
    // from std::exception. Because it doesn't, a general catch of std::exception can't swallow a
    // cancellation by accident.
    FAIL() << "a cancellation must not be a std::exception";
  } catch (const CancellationError&) {
    sawCancellation = true;
  }
  EXPECT_TRUE(sawCancellation);
  EXPECT_TRUE(isCancellationError(std::make_exception_ptr(CancellationError())));
  EXPECT_FALSE(isCancellationError(std::make_exception_ptr(std::runtime_error("x"))));
}

TEST_F(AsyncTest, SleepEndsOnTheManualClockAndCancellationHandlersRun) {
  bool woke = false;
  bool handlerRan = false;
  auto sleeper = spawn([&]() -> Task<void> {
    co_await sleepFor(5s);
    woke = true;
  });
  auto watcher = spawn([&]() -> Task<void> {
    // Kept in a local that lives across the sleep, so the handler is still registered when the
    // cancellation arrives.
    auto registration = onCancel([&] { handlerRan = true; });
    try {
      co_await sleepFor(1h);
    } catch (const CancellationError&) {
    }
  });
  main.advance(4s);
  EXPECT_FALSE(woke);
  main.advance(1s);
  EXPECT_TRUE(woke);
  watcher.cancel();
  main.runUntilIdle();
  EXPECT_TRUE(handlerRan);
  EXPECT_TRUE(watcher.isFinished());
  // The cancelled sleep had nearly an hour left. Its timer must be removed along with it and not
  // stay behind in the executor.
  EXPECT_EQ(main.executor().pendingTimerCount(), 0u);
}

// The first pass runs at time 0, with no wait before it. Nothing happens at 59 minutes, the second
// pass throws at 60 and the third still runs at 120. The cancellation then arrives during a wait,
// and two more hours bring no further pass.
TEST_F(AsyncTest, RepeatedWorkRunsAtOnceAfterEachIntervalThroughFailuresUntilCancelled) {
  int passes = 0;
  auto handle = spawn(repeatEvery(1h, [&passes]() -> Task<void> {
    ++passes;
    if (passes == 2) throw std::runtime_error("a failed pass");
    co_return;
  }));
  main.runUntilIdle();
  EXPECT_EQ(passes, 1);
  main.advance(59min);
  EXPECT_EQ(passes, 1);
  main.advance(1min);
  main.advance(1h);
  EXPECT_EQ(passes, 3) << "the failed second pass does not end the loop";
  handle.cancel();
  main.runUntilIdle();
  EXPECT_TRUE(handle.isFinished());
  main.advance(2h);
  EXPECT_EQ(passes, 3);
}

TEST_F(AsyncTest, ContinuationResumesOnceAndEnqueuesTheWaiter) {
  std::optional<Continuation<int>> saved;
  std::vector<std::string> order;
  spawn([&]() -> Task<void> {
    // The callback hands the continuation out of the task, so the test can resume it later from
    // ordinary code.
    int value = co_await withContinuation<int>([&](Continuation<int> c) { saved.emplace(c); });
    order.push_back("resumed with " + std::to_string(value));
  });
  main.runUntilIdle();
  ASSERT_TRUE(saved);
  // resume() only queues the waiter, which is why "after resume" is recorded first. The first call
  // wins and returns true. Later calls, with a value or an error, return false and change nothing.
  EXPECT_TRUE(saved->resume(7));
  order.push_back("after resume");
  EXPECT_FALSE(saved->resume(8));
  EXPECT_FALSE(saved->resumeThrowing(std::runtime_error("late")));
  main.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"after resume", "resumed with 7"}));
}

// Cancelling a task doesn't end its wait on a continuation: it stays suspended and unfinished
// until resume() is called. Whoever holds the continuation must therefore resume it in every case.
TEST_F(AsyncTest, CancellingTheWaiterDoesNotResumeTheContinuation) {
  std::optional<Continuation<void>> saved;
  bool resumed = false;
  auto handle = spawn([&]() -> Task<void> {
    co_await withContinuation<void>([&](Continuation<void> c) { saved.emplace(c); });
    resumed = true;
  });
  main.runUntilIdle();
  handle.cancel();
  main.runUntilIdle();
  EXPECT_FALSE(resumed);
  EXPECT_FALSE(handle.isFinished());
  saved->resume();
  main.runUntilIdle();
  EXPECT_TRUE(resumed);
}

TEST_F(AsyncTest, SleepUnlessCancelledTellsAFullSleepFromACancelledOneWithoutAnError) {
  // Whether the sleeper is cancelled before it starts, during the sleep, or not at all.
  enum class Cancel { never, before, during };
  // Uncancelled, the sleep is still pending after 4 s and ends after 6 s more, 10 s in all. A task
  // cancelled before it starts still runs its body, and its sleep answers false without the clock
  // having to reach 10 s.
  for (const auto cancel : {Cancel::never, Cancel::before, Cancel::during}) {
    SCOPED_TRACE(static_cast<int>(cancel));
    std::optional<bool> slept;
    bool threw = false;
    bool ranOn = false;
    auto sleeper = spawn([&]() -> Task<void> {
      try {
        slept = co_await sleepUnlessCancelled(10s);
      } catch (...) {
        threw = true;
      }
      ranOn = true;
    });
    if (cancel == Cancel::before) sleeper.cancel();
    main.advance(4s);
    if (cancel == Cancel::during) {
      EXPECT_FALSE(slept.has_value());
      sleeper.cancel();
      main.runUntilIdle();
    }
    if (cancel == Cancel::never) {
      EXPECT_FALSE(slept.has_value());
      main.advance(6s);
    }
    ASSERT_TRUE(sleeper.isFinished());
    EXPECT_FALSE(threw);
    EXPECT_TRUE(ranOn);
    // Compares an optional with a bool, and an empty optional equals neither true nor false. The
    // check thus also demands that the sleep gave an answer.
    EXPECT_EQ(slept, cancel == Cancel::never);
    EXPECT_EQ(main.executor().pendingTimerCount(), 0u);
  }
}

// At 30 s the limit cancels the operation, which is still in its 60 s sleep. The operation carries
// on for another 100 s, and the time limit waits for it, so "timed out" reaches the caller only at
// 130 s. A time limit thus bounds when the operation is asked to stop, not when the caller gets
// control back.
TEST_F(AsyncTest, TimeLimitStillAwaitsTheOverrunningOperation) {
  std::vector<std::string> order;
  auto handle = spawn([&]() -> Task<void> {
    try {
      co_await withTimeLimit<void>(
          30s,
          [&]() -> Task<void> {
            try {
              co_await sleepFor(60s);
            } catch (const CancellationError&) {
              order.push_back("asked to cancel");
            }
            // Ignores the request and keeps working.
            co_await withContinuation<void>([&](Continuation<void> c) {
              // A separate task does the waiting, because the operation itself is already
              // cancelled. It holds its own copy of the continuation and resumes it when the 100 s
              // are over.
              spawnOn(MainActor::executor(), [c]() -> Task<void> {
                co_await sleepFor(100s);
                c.resume();
              });
            });
            order.push_back("operation ended");
          },
          [] { return std::make_exception_ptr(std::runtime_error("timed out")); });
    } catch (const std::runtime_error& e) {
      order.push_back(e.what());
    }
  });
  main.advance(30s);
  EXPECT_EQ(order, std::vector<std::string>{"asked to cancel"});
  EXPECT_FALSE(handle.isFinished());
  main.advance(100s);
  EXPECT_EQ(order, (std::vector<std::string>{"asked to cancel", "operation ended", "timed out"}));
  EXPECT_TRUE(handle.isFinished());
}

TEST_F(AsyncTest, TimeLimitPassesResultsAndErrorsThroughAndCallerCancellationReachesTheChild) {
  int value = 0;
  std::string error;
  bool childCancelled = false;
  spawn([&]() -> Task<void> {
    // The clock doesn't move in this part, so neither limit can expire. The operation's own result
    // (1 + 1 = 2) and its own error "boom" must come through, and the limits' timers must be gone
    // afterwards.
    value = co_await withTimeLimit<int>(
        1s, [] { return addLater(1, 1); }, [] { return std::make_exception_ptr(std::runtime_error("timeout")); });
    try {
      co_await withTimeLimit<void>(
          1s, [] { return fail(); }, [] { return std::make_exception_ptr(std::runtime_error("timeout")); });
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  });
  main.runUntilIdle();
  EXPECT_EQ(value, 2);
  EXPECT_EQ(error, "boom");
  EXPECT_EQ(main.executor().pendingTimerCount(), 0u);

  // Cancelling the caller has to reach the operation inside the time limit. That operation notes
  // the cancellation and rethrows it, and the caller's result is then the same CancellationError,
  // not "timeout".
  auto caller = spawn([&]() -> Task<void> {
    co_await withTimeLimit<void>(
        1h,
        [&]() -> Task<void> {
          try {
            co_await sleepFor(2h);
          } catch (const CancellationError&) {
            childCancelled = true;
            throw;
          }
        },
        [] { return std::make_exception_ptr(std::runtime_error("timeout")); });
  });
  main.runUntilIdle();
  caller.cancel();
  main.runUntilIdle();
  EXPECT_TRUE(childCancelled);
  ASSERT_TRUE(caller.isFinished());
  EXPECT_THROW(caller.result(), CancellationError);
}

TEST_F(AsyncTest, ChannelDeliversInOrderThenEndsWithTheError) {
  Channel<int> channel;
  std::vector<int> received;
  std::string error;
  spawn([&]() -> Task<void> {
    try {
      while (auto value = co_await channel.next()) received.push_back(*value);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
  });
  main.runUntilIdle();
  channel.yield(1);
  channel.yield(2);
  main.runUntilIdle();
  // Still undelivered when finish() is called on the next line. Values already accepted reach the
  // consumer before the error does, while the 4 offered after finish() is refused with false.
  channel.yield(3);
  channel.finish(std::make_exception_ptr(std::runtime_error("stream failed")));
  EXPECT_FALSE(channel.yield(4));
  main.runUntilIdle();
  EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(error, "stream failed");
}

// A cancelled next() answers with an empty optional, the same as a channel that has ended, and
// doesn't throw. With an exception the assignment to ended would be skipped and the flag would
// stay false.
TEST_F(AsyncTest, CancellingAChannelConsumerEndsItsWait) {
  Channel<int> channel;
  bool ended = false;
  auto consumer = spawn([&]() -> Task<void> {
    auto value = co_await channel.next();
    ended = !value.has_value();
  });
  main.runUntilIdle();
  consumer.cancel();
  main.runUntilIdle();
  EXPECT_TRUE(ended);
}

TEST_F(AsyncTest, ACancellationThatLosesTheRaceToAValueLeavesTheNextConsumersWaitAlone) {
  // The first consumer is cancelled while a producer (on another thread) hands it a value: the value
  // resumes it, it ends, and a second consumer starts waiting, all before the cancellation reaches
  // the channel. The cancellation belongs to the first consumer's wait only.
  Channel<int> channel;
  std::optional<int> first;
  // The outer optional tells whether the second wait has returned at all, the inner one what it
  // returned. A wait ended by mistake would leave an outer value with nothing inside.
  std::optional<std::optional<int>> second;
  auto consumer = spawn([&]() -> Task<void> {
    // Registered before the wait on the channel, so that it runs ahead of the channel's own
    // reaction to the cancellation. The nested runUntilIdle() lets the first consumer finish and
    // the second begin its wait inside that gap.
    auto race = onCancel([&] {
      channel.yield(1);
      main.runUntilIdle();
    });
    first = co_await channel.next();
    spawn([&]() -> Task<void> { second = co_await channel.next(); });
  });
  main.runUntilIdle();
  consumer.cancel();
  main.runUntilIdle();
  EXPECT_EQ(first, 1);
  EXPECT_FALSE(second.has_value()) << "the second consumer's wait ended with nothing";
  // Shows that the second wait is still in working order: it receives the next value as usual.
  channel.yield(2);
  main.runUntilIdle();
  EXPECT_EQ(second, std::optional<int>(2));
}
