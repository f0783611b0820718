#include "ProviderACP/StdioTransport.hpp"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Platform/Foundation/LineCutter.hpp"
#include "Platform/Foundation/WriteAll.hpp"
#include "ProviderACP/ACPTransportCallbacks.hpp"

namespace kivo::provider_acp {

// What the reader thread touches; shared so that the thread never outlives what it uses.
struct StdioTransport::State {
  using Line = platform::foundation::LineCutter::Line;

  explicit State(std::size_t maxLineBytes)
      : cutter({maxLineBytes, platform::foundation::LineRules::Blank::spacesAndTabs,
                platform::foundation::LineRules::Oversized::skipToLineFeed, /*deliverLastLineAtEnd=*/true}) {}

  std::mutex lock;  // guards `cutter`
  platform::foundation::LineCutter cutter;

  ACPTransportCallbacks callbacks;

  // Appends `chunk` and takes out every complete line (a line over the limit as none).
  std::vector<Line> cutLines(std::string_view chunk) {
    std::lock_guard guard(lock);
    return cutter.append(chunk);
  }

  void deliver(std::vector<Line> lines) const {
    for (auto& line : lines) {
      if (!line) {
        if (auto callback = callbacks.onOversizedLine()) callback();
      } else if (auto callback = callbacks.onMessage()) {
        callback(std::move(*line));
      }
    }
  }

  void endOfInput() {
    std::vector<Line> last;
    {
      std::lock_guard guard(lock);
      last = cutter.finish();
    }
    deliver(std::move(last));
    if (auto callback = callbacks.onEOF()) callback();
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
    : state_(std::make_shared<State>(maxLineBytes)),
      output_(std::make_unique<Output>(outputFD)),
      input_(inputFD, "kivo-stdin") {}

StdioTransport::~StdioTransport() {
  stop();
  output_->close();
}

ACPTransport::MessageCallback StdioTransport::onMessage() const { return state_->callbacks.onMessage(); }

void StdioTransport::setOnMessage(MessageCallback callback) { state_->callbacks.setOnMessage(std::move(callback)); }

ACPTransport::EOFCallback StdioTransport::onEOF() const { return state_->callbacks.onEOF(); }

void StdioTransport::setOnEOF(EOFCallback callback) { state_->callbacks.setOnEOF(std::move(callback)); }

ACPTransport::OversizedLineCallback StdioTransport::onOversizedLine() const {
  return state_->callbacks.onOversizedLine();
}

void StdioTransport::setOnOversizedLine(OversizedLineCallback callback) {
  state_->callbacks.setOnOversizedLine(std::move(callback));
}

void StdioTransport::start() {
  input_.start(
      [state = state_](std::string_view chunk) {
        state->deliver(state->cutLines(chunk));
        return true;
      },
      [state = state_] { state->endOfInput(); });
}

void StdioTransport::send(std::string_view bytes) { output_->enqueue(bytes); }

void StdioTransport::flush() { output_->waitUntilWritten(); }

void StdioTransport::stop() { input_.stop(); }

bool StdioTransport::isRunning() const { return input_.isRunning(); }

}  // namespace kivo::provider_acp
