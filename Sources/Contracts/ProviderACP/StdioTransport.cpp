#include "ProviderACP/StdioTransport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/Foundation/LineCutter.hpp"
#include "Platform/Foundation/WriteAll.hpp"

namespace kivo::provider_acp {

// Everything the reader thread touches; shared so that the thread never outlives what it uses.
struct StdioTransport::State {
  using Line = platform::foundation::LineCutter::Line;

  State(int input, int output, std::size_t maxLineBytes)
      : inputFD(input),
        outputFD(output),
        cutter({maxLineBytes, platform::foundation::LineRules::Blank::spacesAndTabs,
                platform::foundation::LineRules::Oversized::skipToLineFeed, /*deliverLastLineAtEnd=*/true}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category());
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
  ~State() {
    ::close(wakeRead);
    ::close(wakeWrite);
  }

  const int inputFD;
  const int outputFD;
  int wakeRead = -1;
  int wakeWrite = -1;

  // Guards `cutter` and `running`.
  std::mutex lock;
  platform::foundation::LineCutter cutter;
  bool running = false;

  mutable std::mutex callbackLock;  // only for handing the callbacks between threads
  MessageCallback onMessage;
  EOFCallback onEOF;
  OversizedLineCallback onOversizedLine;

  MessageCallback messageCallback() const {
    std::lock_guard guard(callbackLock);
    return onMessage;
  }
  EOFCallback eofCallback() const {
    std::lock_guard guard(callbackLock);
    return onEOF;
  }
  OversizedLineCallback oversizedLineCallback() const {
    std::lock_guard guard(callbackLock);
    return onOversizedLine;
  }

  bool isRunning() {
    std::lock_guard guard(lock);
    return running;
  }

  void wake() const {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wakeWrite, &byte, 1);
  }

  void drainWake() const {
    std::array<char, 64> bytes;
    while (::read(wakeRead, bytes.data(), bytes.size()) > 0) {
    }
  }

  // Appends `chunk` and takes out every complete line (a line over the limit as none).
  std::vector<Line> cutLines(std::string_view chunk) {
    std::lock_guard guard(lock);
    return cutter.append(chunk);
  }

  void deliver(std::vector<Line> lines) const {
    for (auto& line : lines) {
      if (!line) {
        if (auto callback = oversizedLineCallback()) callback();
      } else if (auto callback = messageCallback()) {
        callback(std::move(*line));
      }
    }
  }

  void endOfInput() {
    bool wasRunning;
    std::vector<Line> last;
    {
      std::lock_guard guard(lock);
      wasRunning = std::exchange(running, false);
      last = cutter.finish();
    }
    if (!wasRunning) return;
    deliver(std::move(last));
    if (auto callback = eofCallback()) callback();
  }

  static void readLoop(const std::shared_ptr<State>& state) {
    std::vector<char> chunk(64 * 1024);
    for (;;) {
      std::array<pollfd, 2> fds{pollfd{state->inputFD, POLLIN, 0}, pollfd{state->wakeRead, POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        state->endOfInput();
        return;
      }
      if (!state->isRunning()) return;
      if (fds[1].revents != 0) state->drainWake();
      if (fds[0].revents == 0) continue;
      if ((fds[0].revents & POLLNVAL) != 0) {
        state->endOfInput();
        return;
      }
      const auto count = ::read(state->inputFD, chunk.data(), chunk.size());
      if (count > 0) {
        state->deliver(state->cutLines(std::string_view(chunk.data(), static_cast<std::size_t>(count))));
      } else if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        continue;
      } else {
        // Zero bytes is the end of input; a read error ends it as well.
        state->endOfInput();
        return;
      }
    }
  }
};

// The lines waiting for the output and the thread that writes them. Lines queued while a write is
// under way go out together in the next one. Kept apart from the reader's state: a write that waits
// for the client to read never stops the reading, or a client that writes before it reads would
// deadlock with us.
struct StdioTransport::Output {
  explicit Output(int fd) : outputFD(fd) {}

  const int outputFD;
  std::mutex lock;
  std::condition_variable changed;  // lines queued, a write done, or closing
  std::string queued;
  bool writing = false;
  bool closing = false;
  int failure = 0;  // errno of the write that failed; every later send reports it
  std::thread writer;

  void enqueue(std::string_view bytes) {
    std::unique_lock guard(lock);
    if (failure == 0) changed.wait(guard, [&] { return queued.size() < maxQueuedBytes || failure != 0; });
    if (failure != 0) throw std::system_error(failure, std::generic_category());
    // Only an idle writer waits for lines: one that is writing looks at the queue again when its
    // write is done, and one already woken for the lines before these takes them too.
    const bool wakeWriter = queued.empty() && !writing;
    queued.append(bytes);
    queued.push_back('\n');
    if (!writer.joinable()) {
      writer = std::thread([this] {
        pthread_setname_np(pthread_self(), "kivo-stdout");
        writeLoop();
      });
    }
    if (wakeWriter) changed.notify_all();
  }

  void waitUntilWritten() {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return (queued.empty() && !writing) || failure != 0; });
  }

  void close() {
    {
      std::lock_guard guard(lock);
      closing = true;
    }
    changed.notify_all();
    if (writer.joinable()) writer.join();
  }

 private:
  void writeLoop() {
    std::unique_lock guard(lock);
    for (;;) {
      changed.wait(guard, [&] { return !queued.empty() || closing; });
      if (queued.empty() || failure != 0) return;
      std::string batch;
      batch.swap(queued);
      writing = true;
      guard.unlock();
      const int error = platform::foundation::writeAll(outputFD, batch);
      guard.lock();
      writing = false;
      if (error != 0) {
        failure = error;
        queued.clear();
      }
      changed.notify_all();
    }
  }
};

StdioTransport::StdioTransport() : StdioTransport(STDIN_FILENO, STDOUT_FILENO) {}

StdioTransport::StdioTransport(int inputFD, int outputFD, std::size_t maxLineBytes)
    : state_(std::make_shared<State>(inputFD, outputFD, maxLineBytes)), output_(std::make_unique<Output>(outputFD)) {}

StdioTransport::~StdioTransport() {
  stop();
  output_->close();
}

ACPTransport::MessageCallback StdioTransport::onMessage() const { return state_->messageCallback(); }

void StdioTransport::setOnMessage(MessageCallback callback) {
  std::lock_guard guard(state_->callbackLock);
  state_->onMessage = std::move(callback);
}

ACPTransport::EOFCallback StdioTransport::onEOF() const { return state_->eofCallback(); }

void StdioTransport::setOnEOF(EOFCallback callback) {
  std::lock_guard guard(state_->callbackLock);
  state_->onEOF = std::move(callback);
}

ACPTransport::OversizedLineCallback StdioTransport::onOversizedLine() const { return state_->oversizedLineCallback(); }

void StdioTransport::setOnOversizedLine(OversizedLineCallback callback) {
  std::lock_guard guard(state_->callbackLock);
  state_->onOversizedLine = std::move(callback);
}

void StdioTransport::start() {
  if (state_->isRunning()) return;
  // A reader that saw end of input, or was stopped, has ended or is about to.
  joinReader();
  {
    std::lock_guard guard(state_->lock);
    if (state_->running) return;
    state_->running = true;
  }
  state_->drainWake();
  reader_ = std::thread([state = state_] {
    pthread_setname_np(pthread_self(), "kivo-stdin");
    State::readLoop(state);
  });
}

void StdioTransport::send(std::string_view bytes) { output_->enqueue(bytes); }

void StdioTransport::flush() { output_->waitUntilWritten(); }

void StdioTransport::stop() {
  {
    std::lock_guard guard(state_->lock);
    state_->running = false;
  }
  state_->wake();
  joinReader();
}

bool StdioTransport::isRunning() const { return state_->isRunning(); }

void StdioTransport::joinReader() {
  if (!reader_.joinable()) return;
  if (reader_.get_id() == std::this_thread::get_id()) {
    // Called from a callback on the reader thread: it ends by itself once it returns there.
    reader_.detach();
  } else {
    reader_.join();
  }
}

}  // namespace kivo::provider_acp
