#include "ProviderACP/StdioTransport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kivo::provider_acp {

// Everything the reader thread touches; shared so that the thread never outlives what it uses.
struct StdioTransport::State {
  State(int input, int output) : inputFD(input), outputFD(output) {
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

  // Guards `buffer`, `scanned` and `running`.
  std::mutex lock;
  // Serialises writes. Kept apart from `lock`: a write that waits for the client to read must
  // not stop the reader, or a client that writes before it reads would deadlock with us.
  std::mutex writeLock;
  std::string buffer;
  std::size_t scanned = 0;  // no line feed before this offset of `buffer`
  bool running = false;

  mutable std::mutex callbackLock;  // only for handing the callbacks between threads
  MessageCallback onMessage;
  EOFCallback onEOF;

  MessageCallback messageCallback() const {
    std::lock_guard guard(callbackLock);
    return onMessage;
  }
  EOFCallback eofCallback() const {
    std::lock_guard guard(callbackLock);
    return onEOF;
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

  // Appends `chunk` and takes out every complete line.
  std::vector<std::string> cutLines(std::string_view chunk) {
    std::vector<std::string> lines;
    std::lock_guard guard(lock);
    buffer.append(chunk);
    std::size_t start = 0;
    for (;;) {
      const std::size_t lineFeed = buffer.find('\n', std::max(start, scanned));
      if (lineFeed == std::string::npos) break;
      std::size_t end = lineFeed;
      if (end > start && buffer[end - 1] == '\r') --end;
      lines.emplace_back(buffer, start, end - start);
      start = lineFeed + 1;
    }
    buffer.erase(0, start);
    scanned = buffer.size();
    return lines;
  }

  void deliver(std::vector<std::string> lines) const {
    for (auto& line : lines) {
      if (line.empty()) continue;
      if (auto callback = messageCallback()) callback(std::move(line));
    }
  }

  void endOfInput() {
    bool wasRunning;
    {
      std::lock_guard guard(lock);
      wasRunning = std::exchange(running, false);
      buffer.clear();
      scanned = 0;
    }
    if (!wasRunning) return;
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

StdioTransport::StdioTransport() : StdioTransport(STDIN_FILENO, STDOUT_FILENO) {}

StdioTransport::StdioTransport(int inputFD, int outputFD) : state_(std::make_shared<State>(inputFD, outputFD)) {}

StdioTransport::~StdioTransport() { stop(); }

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
  reader_ = std::thread([state = state_] { State::readLoop(state); });
}

void StdioTransport::send(std::string_view bytes) {
  std::string line;
  line.reserve(bytes.size() + 1);
  line.append(bytes);
  line.push_back('\n');
  std::lock_guard guard(state_->writeLock);
  std::size_t written = 0;
  while (written < line.size()) {
    const auto count = ::write(state_->outputFD, line.data() + written, line.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && errno == EAGAIN) {
      // An output left non-blocking by whoever opened it: wait until it takes more.
      pollfd fd{state_->outputFD, POLLOUT, 0};
      ::poll(&fd, 1, -1);
    } else {
      throw std::system_error(count < 0 ? errno : EIO, std::generic_category());
    }
  }
}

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
