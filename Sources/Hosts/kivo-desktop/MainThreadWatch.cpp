/*
 * Compares successive samples of one thread's clocks to find how long it slept, and logs the
 * sleeps that reach the threshold. Each timer tick takes a new sample, subtracts the previous one
 * and keeps the new one as the next baseline. The processor and queue counters belong to a single
 * thread, so the watch must be built on the thread it measures, and that thread must run a Qt
 * event loop for the ticks to arrive.
 */
#include "kivo-desktop/MainThreadWatch.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Log/Logger.hpp"

namespace kivo::kivo_desktop {

namespace {

using std::chrono::nanoseconds;

const platform::log::Logger& watchLog() {
  static const platform::log::Logger logger("com.vorlane.kivo", "main-thread");
  return logger;
}

// Two whole numbers at the start of `text`, separated by a space: schedstat's nanoseconds on a
// processor and waiting on a run queue.
bool readTwo(std::string_view text, long long& first, long long& second) {
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(text.data(), end, first);
  if (error != std::errc() || next == end || *next != ' ') return false;
  return std::from_chars(next + 1, end, second).ec == std::errc();
}

}  // namespace

std::unique_ptr<MainThreadWatch> MainThreadWatch::startIfAsked() {
  const char* setting = std::getenv("KIVO_MAIN_THREAD_WATCH");
  if (setting == nullptr) return nullptr;
  long long milliseconds = 0;
  const std::string_view text(setting);
  // An empty, non-numeric, overflowing, zero or negative value is logged and leaves the watch off;
  // the program runs on either way.
  if (std::from_chars(text.data(), text.data() + text.size(), milliseconds).ec != std::errc() || milliseconds < 1) {
    watchLog().error("KIVO_MAIN_THREAD_WATCH is not a number of milliseconds: ", platform::log::pub(std::string(text)));
    return nullptr;
  }
  return std::make_unique<MainThreadWatch>(std::chrono::milliseconds(milliseconds));
}

// The thread-self link is resolved when the file is opened, so the descriptor stays tied to the
// constructing thread. The first sample is taken before the timer starts, which gives the first
// tick a baseline.
MainThreadWatch::MainThreadWatch(std::chrono::milliseconds threshold, QObject* parent)
    : QObject(parent), threshold_(threshold), schedstat_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
  last_ = sample();
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  timer_.start();
  watchLog().notice("Watching the main thread for waits of ", platform::log::pub(static_cast<long long>(threshold.count())),
                    " ms or more", platform::log::pub(std::string(schedstat_ < 0 ? " (no schedstat: time queued for a processor counts as waiting)" : "")));
}

MainThreadWatch::~MainThreadWatch() {
  if (schedstat_ >= 0) ::close(schedstat_);
}

MainThreadWatch::Sample MainThreadWatch::sample() const {
  Sample now{std::chrono::steady_clock::now()};
  char buffer[128];
  // Reading at offset 0 each time gets fresh counters from the same descriptor without reopening
  // it.
  const ssize_t length = schedstat_ >= 0 ? ::pread(schedstat_, buffer, sizeof buffer - 1, 0) : -1;
  long long running = 0;
  long long queued = 0;
  if (length > 0 && readTwo(std::string_view(buffer, std::size_t(length)), running, queued)) {
    now.running = nanoseconds(running);
    now.queued = nanoseconds(queued);
    return now;
  }
  // Without usable schedstat numbers, only processor time is known and queued stays zero.
  timespec cpu{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  now.running = std::chrono::seconds(cpu.tv_sec) + nanoseconds(cpu.tv_nsec);
  return now;
}

void MainThreadWatch::tick() {
  const Sample now = sample();
  const nanoseconds gap = now.at - last_.at;
  // With a threshold of 50 ms, a gap of 100 ms with 15 ms run and 5 ms queued gives 100 - 20 - 10
  // = 70 ms, which is logged. A gap of 10 ms with 1 ms run gives -1 ms, raised to zero.
  const nanoseconds awake = (now.running - last_.running) + (now.queued - last_.queued);
  last_ = now;
  // Asleep for the whole gap but what it ran or queued, less the loop's own wait for this tick.
  const nanoseconds waited = std::max(nanoseconds::zero(), gap - awake - nanoseconds(interval));
  // The cast drops fractions: 49.9 ms becomes 49 and stays below a threshold of 50.
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(waited);
  if (milliseconds >= threshold_)
    watchLog().notice("Main thread waited ", platform::log::pub(static_cast<long long>(milliseconds.count())), " ms");
}

}  // namespace kivo::kivo_desktop
