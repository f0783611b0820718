#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "FakeHttpServer/FakeHttpServer.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Async/Spawn.hpp"
#include "Platform/Http/AsyncByteStream.hpp"
#include "Platform/Http/URLError.hpp"
#include "Platform/Http/URLSession.hpp"

namespace kivo::platform::http::testing {

using async::Task;

// Aborts the test process when a test runs far longer than any of them needs: a wait that never
// ends is reported at once instead of hanging the run. A guard against hangs, not a timing check.
class HangGuard {
 public:
  HangGuard()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          if (!finished_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
            std::fprintf(stderr, "%s hangs: an await never ended\n",
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
            std::abort();
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    finished_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::thread thread_;
};

// The main actor is a manual executor; a task that awaits the network counts as outside work, so
// runUntilIdle() returns once every exchange has answered, failed or been cancelled.
struct HttpTest : ::testing::Test {
  HangGuard hangGuard;
  async::ScopedMainActor main;
  test::FakeHttpServer server;
  URLSession session{URLSessionConfiguration{.timeoutIntervalForRequest = std::chrono::seconds(30)}};

  template <class T>
  T run(Task<T> task) {
    auto handle = async::spawn(std::move(task));
    main.runUntilIdle();
    if (!handle.isFinished()) throw std::logic_error("the task did not finish");
    return handle.result();
  }

  URLRequest get(const std::string& path) const { return URLRequest{.url = server.url(path)}; }
};

// Reads until at least `count` bytes arrived (or the body ended).
inline Task<std::string> readAtLeast(AsyncByteStream& stream, std::size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    auto chunk = co_await stream.next();
    if (!chunk) break;
    bytes += *chunk;
  }
  co_return bytes;
}

}  // namespace kivo::platform::http::testing
