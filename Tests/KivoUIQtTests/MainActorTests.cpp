// The main actor on Qt's loop: jobs from any thread run in the GUI thread, in the order posted.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "KivoUIQt/QtMainActor.hpp"
#include "Platform/Async/MainActor.hpp"
#include "QtTestSupport.hpp"

namespace kivo::ui_qt {
namespace {

using namespace std::chrono_literals;

// Serves Qt's loop until `done` holds (10 s: a guard, not a timing).
template <class Done>
bool serveUntil(const Done& done) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before any event is served, so one that already holds returns at once
  // without running a job.
  while (!done()) {
    if (timer.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

TEST(QtMainActor, JobsFromOtherThreadsRunInTheGuiThreadInOrder) {
  testing::ensureApplication();
  // Set up before the executor is fetched, and kept in scope while jobs are posted and served.
  ScopedQtMainActor scoped;
  auto main = platform::async::MainActor::executor();
  std::vector<int> ran;  // touched only in the GUI thread
  std::atomic<int> offThread{0};
  // Once false it stays false, since each job combines its own answer with the earlier ones.
  std::atomic<bool> currentInJobs{true};
  EXPECT_TRUE(main->isCurrent());
  std::thread poster([&] {
    EXPECT_FALSE(main->isCurrent());
    for (int i = 0; i < 200; ++i)
      platform::async::MainActor::post([&, i] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offThread;
        currentInJobs = currentInJobs && platform::async::MainActor::isCurrent();
        ran.push_back(i);
      });
  });
  // After the join all 200 jobs are posted, while this thread has not yet served an event.
  poster.join();
  // Nothing runs before the loop does.
  EXPECT_TRUE(ran.empty());
  // Fatal on a timeout, because the loop below indexes 200 entries.
  ASSERT_TRUE(serveUntil([&] { return ran.size() == 200; }));
  EXPECT_EQ(offThread, 0);
  EXPECT_TRUE(currentInJobs);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(ran[std::size_t(i)], i);
}

TEST(QtMainActor, TimersFireAfterTheirDelayUnlessCancelled) {
  testing::ensureApplication();
  ScopedQtMainActor scoped;
  auto main = platform::async::MainActor::executor();
  std::vector<int> ran;
  QElapsedTimer clock;
  clock.start();
  // Stays at -1 if the timer never fires, which fails the lower bound at the end.
  qint64 firedAt = -1;
  // The longer delay is asked for first, so the expected order 1, 2 comes from the delays and not
  // from the order of the calls. The asking thread has ended before the loop is served.
  std::thread poster([&] {
    main->postAfter(std::chrono::duration_cast<platform::async::Duration>(60ms), [&] {
      firedAt = clock.elapsed();
      ran.push_back(2);
    });
    main->postAfter(std::chrono::duration_cast<platform::async::Duration>(10ms), [&] { ran.push_back(1); });
    main->postAfter(std::chrono::duration_cast<platform::async::Duration>(20ms), [&] { ran.push_back(99); })->cancel();
  });
  poster.join();
  ASSERT_TRUE(serveUntil([&] { return ran.size() == 2; }));
  // Serves on past the cancelled timer's 20 ms, so that a late 99 would still be caught; the
  // result is not needed.
  serveUntil([&] { return clock.elapsed() > 120; });
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  // Allows the 60 ms timer to be 5 ms early; there is no upper bound, so a slow machine does not
  // fail it.
  EXPECT_GE(firedAt, 55);
}

}  // namespace
}  // namespace kivo::ui_qt
