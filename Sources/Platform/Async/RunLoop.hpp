#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "Platform/Async/Executor.hpp"

namespace boost::asio {
class io_context;
}

namespace kivo::platform::async {

// The main run loop: one Boost.Asio io_context run by the thread that created the loop. Jobs run
// in FIFO order; timers use the continuous clock. `run()` returns only after `stop()`.
class RunLoop final : public Executor {
 public:
  static std::shared_ptr<RunLoop> make();
  RunLoop();
  ~RunLoop() override;

  void post(Job job) override;
  std::shared_ptr<TimerToken> postAfter(Duration delay, Job job) override;
  bool isCurrent() const override;
  void beginExternalWork() override;
  void endExternalWork() override;

  // True while posted jobs wait to run or work handed elsewhere (the worker pool, a serial
  // executor) has yet to come back. Pending timers do not count. Called from a job of the loop,
  // that job itself is not counted.
  bool hasOutstandingWork() const;
  // How many of those there are: posted jobs waiting plus pieces of work handed elsewhere.
  long outstandingWork() const;
  // How many posted jobs have run so far (timer jobs do not count): a measure of progress for a
  // watchdog on another thread.
  std::uint64_t completedJobs() const;

  void run();
  void stop();
  // Runs ready jobs until none is left or `stop()` was called; does not wait for timers.
  void runUntilIdle();

  // For modules that do their own I/O on the main loop (include Boost.Asio in the .cpp only).
  boost::asio::io_context& ioContext();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread::id owner_;
};

}  // namespace kivo::platform::async
