#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace kivo::kivo_desktop {

// What tells whether the main thread ever waits for something outside its own loop (a service on
// the session bus, a lock, a worker): with KIVO_MAIN_THREAD_WATCH set to a number of milliseconds,
// every such wait at least that long is logged as "Main thread waited N ms". Without the variable
// nothing runs.
//
// A tick on the main loop every 10 ms compares the time since the tick before with what the thread
// spent on a processor and waiting for one (the kernel's schedstat of the thread); the rest is time
// it slept, of which at most one interval is its loop waiting for this tick. Time spent computing,
// on a slow or busy machine, is never counted: only time asleep.
class MainThreadWatch final : public QObject {
 public:
  // Starts watching the calling (main) thread when the variable asks for it; otherwise none.
  static std::unique_ptr<MainThreadWatch> startIfAsked();

  MainThreadWatch(std::chrono::milliseconds threshold, QObject* parent = nullptr);
  ~MainThreadWatch() override;
  MainThreadWatch(const MainThreadWatch&) = delete;
  MainThreadWatch& operator=(const MainThreadWatch&) = delete;

  static constexpr std::chrono::milliseconds interval{10};

 private:
  struct Sample {
    std::chrono::steady_clock::time_point at;
    std::chrono::nanoseconds running{0};
    std::chrono::nanoseconds queued{0};
  };
  Sample sample() const;
  void tick();

  std::chrono::milliseconds threshold_;
  int schedstat_ = -1;  // the thread's /proc schedstat, or -1: its processor time alone
  Sample last_;
  QTimer timer_;
};

}  // namespace kivo::kivo_desktop
