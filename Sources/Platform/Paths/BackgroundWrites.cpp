#include "Platform/Paths/BackgroundWrites.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kivo::platform::paths {
namespace {

namespace fs = std::filesystem;

struct Waiting {
  std::shared_ptr<const std::string> bytes;
  fs::perms mode;
  ExistingTarget existing;
  std::vector<WriteDone> done;
};

// The process's one queue, never destroyed: a thread may still ask for a write while it exits.
struct Queue {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;   // a writer's thread takes the writes
  bool stopping = false;  // and is asked to end once none is left
  BackgroundWriter::Write write;
  std::map<fs::path, Waiting> waiting;
  std::deque<fs::path> order;       // the files of `waiting`, in the order they were first asked for
  std::optional<fs::path> writing;  // the file being written
  std::shared_ptr<const std::string> writingBytes;

  bool idle() const { return order.empty() && !writing; }
};

Queue& queue() {
  static auto& instance = *new Queue();
  return instance;
}

void writeTheQueue() {
  Queue& q = queue();
  std::unique_lock lock(q.mutex);
  for (;;) {
    q.changed.wait(lock, [&] { return q.stopping || !q.order.empty(); });
    if (q.order.empty()) {
      // Asked to end, with nothing left: from here on writes are made where they are asked for.
      q.running = false;
      return;
    }
    fs::path file = std::move(q.order.front());
    q.order.pop_front();
    auto entry = q.waiting.extract(file);
    Waiting& write = entry.mapped();
    q.writing = file;
    q.writingBytes = write.bytes;
    lock.unlock();
    std::error_code error;
    q.write(file, *write.bytes, error, write.mode, write.existing);
    for (const auto& done : write.done)
      if (done) done(error);
    lock.lock();
    q.writing.reset();
    q.writingBytes.reset();
    q.changed.notify_all();
  }
}

}  // namespace

BackgroundWriter::BackgroundWriter(Write write) {
  Queue& q = queue();
  const std::lock_guard lock(q.mutex);
  if (q.running) throw std::logic_error("a background writer is already running");
  q.write = write ? std::move(write)
                  : Write([](const fs::path& file, std::string_view bytes, std::error_code& error, fs::perms mode,
                             ExistingTarget existing) { writeFileAtomically(file, bytes, error, mode, existing); });
  q.running = true;
  q.stopping = false;
  thread_ = std::thread(writeTheQueue);
}

BackgroundWriter::~BackgroundWriter() {
  Queue& q = queue();
  {
    const std::lock_guard lock(q.mutex);
    q.stopping = true;
    q.changed.notify_all();
  }
  // The thread makes what is left before it ends.
  thread_.join();
}

bool finishBackgroundWrites(std::chrono::milliseconds limit) {
  Queue& q = queue();
  std::unique_lock lock(q.mutex);
  return q.changed.wait_for(lock, limit, [&] { return q.idle(); });
}

std::optional<std::error_code> writeFileAtomicallyInBackground(const fs::path& file, std::string bytes, WriteDone done,
                                                               fs::perms mode, ExistingTarget existing) {
  Queue& q = queue();
  {
    const std::lock_guard lock(q.mutex);
    if (q.running) {
      auto [entry, added] = q.waiting.try_emplace(file);
      Waiting& write = entry->second;
      write.bytes = std::make_shared<const std::string>(std::move(bytes));
      write.mode = mode;
      write.existing = existing;
      write.done.push_back(std::move(done));
      if (added) q.order.push_back(file);
      q.changed.notify_all();
      return std::nullopt;
    }
  }
  std::error_code error;
  writeFileAtomically(file, bytes, error, mode, existing);
  return error;
}

std::optional<std::string> readFileAsWritten(const fs::path& file, std::error_code& error) {
  {
    Queue& q = queue();
    const std::lock_guard lock(q.mutex);
    if (const auto found = q.waiting.find(file); found != q.waiting.end()) return *found->second.bytes;
    if (q.writing == file) return *q.writingBytes;
  }
  return readFile(file, error);
}

void waitForBackgroundWrites(const fs::path& file) {
  Queue& q = queue();
  std::unique_lock lock(q.mutex);
  q.changed.wait(lock, [&] { return !q.waiting.contains(file) && q.writing != file; });
}

}  // namespace kivo::platform::paths
