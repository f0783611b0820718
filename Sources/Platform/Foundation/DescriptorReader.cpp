#include "Platform/Foundation/DescriptorReader.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

namespace kivo::platform::foundation {

// Wakes a thread waiting for input, so that it sees it was stopped.
struct DescriptorReader::Wake {
  Wake() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd < 0) throw std::system_error(errno, std::generic_category());
  }
  ~Wake() { ::close(fd); }
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;

  void signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
  }
  void drain() const {
    std::uint64_t count;
    [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
  }

  const int fd;
};

// One thread's reading, shared with it: a reader started again has a new one, so a thread left
// inside a handler by stop() never reads on.
struct DescriptorReader::Run {
  Run(int input, std::shared_ptr<const Wake> wakes, ChunkHandler chunk, EndHandler end)
      : fd(input), wake(std::move(wakes)), onChunk(std::move(chunk)), onEnd(std::move(end)) {}

  const int fd;
  const std::shared_ptr<const Wake> wake;
  const ChunkHandler onChunk;
  const EndHandler onEnd;
  std::atomic<bool> running{true};

  void end() {
    if (running.exchange(false) && onEnd) onEnd();
  }

  void loop() {
    // Left uninitialised: a read touches only the pages it fills, so a reader of short lines keeps
    // one page of the buffer resident, not all sixteen.
    constexpr std::size_t chunkSize = 64 * 1024;
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
    while (running.load()) {
      std::array<pollfd, 2> fds{pollfd{fd, POLLIN, 0}, pollfd{wake->fd, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return end();
      }
      if (!running.load()) return;
      if (fds[1].revents != 0) wake->drain();  // left from an earlier stop
      if (fds[0].revents == 0) continue;
      if ((fds[0].revents & POLLNVAL) != 0) return end();
      const auto count = ::read(fd, chunk.get(), chunkSize);
      if (count > 0) {
        if (!onChunk(std::string_view(chunk.get(), static_cast<std::size_t>(count)))) {
          running.store(false);
          return;
        }
      } else if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      } else {
        // Zero bytes is the end of input; a read error ends it as well.
        return end();
      }
    }
  }
};

DescriptorReader::DescriptorReader(int fd, std::string threadName)
    : fd_(fd), threadName_(std::move(threadName)), wake_(std::make_shared<Wake>()) {}

DescriptorReader::~DescriptorReader() { stop(); }

void DescriptorReader::start(ChunkHandler onChunk, EndHandler onEnd) {
  if (isRunning()) return;
  // A thread that met the end, or was stopped, has ended or is about to.
  joinThread();
  auto run = std::make_shared<Run>(fd_, wake_, std::move(onChunk), std::move(onEnd));
  {
    std::lock_guard guard(lock_);
    run_ = run;
  }
  wake_->drain();
  thread_ = std::thread([run = std::move(run), name = threadName_] {
    pthread_setname_np(pthread_self(), name.c_str());
    run->loop();
  });
}

void DescriptorReader::stop() {
  {
    std::lock_guard guard(lock_);
    if (run_) run_->running.store(false);
  }
  wake_->signal();
  joinThread();
}

bool DescriptorReader::isRunning() const {
  std::lock_guard guard(lock_);
  return run_ && run_->running.load();
}

void DescriptorReader::joinThread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Called from a handler on the thread: it ends by itself once it returns there.
    thread_.detach();
  } else {
    thread_.join();
  }
}

}  // namespace kivo::platform::foundation
