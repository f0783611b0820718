#include "KitFileTree/DirectoryEvents.hpp"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kivo::kit_file_tree {

namespace {

constexpr std::uint32_t watchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;

}  // namespace

struct DirectoryEventSource::Entry {
  int descriptor = -1;
  std::function<void()> handler;
};

namespace {

// The one reader thread. Sources are keyed by a number of their own, never by descriptor, so a
// descriptor closed and reused while its events were in flight cannot reach another source's
// handler. The registry lock is held while a descriptor is read and its handler runs, so removal
// waits for a running delivery.
class EventReader {
 public:
  static EventReader& shared() {
    static auto* instance = new EventReader();
    return *instance;
  }

  bool add(const std::shared_ptr<DirectoryEventSource::Entry>& entry, std::uint64_t& key) {
    std::lock_guard lock(mutex_);
    key = nextKey_++;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, entry->descriptor, &event) != 0) return false;
    entries_.emplace(key, entry);
    return true;
  }

  void remove(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, found->second->descriptor, nullptr);
    entries_.erase(found);
  }

 private:
  EventReader() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) std::abort();
    std::thread([this] {
      pthread_setname_np(pthread_self(), "kivo-dir-events");
      loop();
    }).detach();
  }

  void loop() {
    std::array<epoll_event, 32> ready{};
    for (;;) {
      const int count = epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), -1);
      if (count < 0) continue;
      for (int index = 0; index < count; ++index) deliver(ready[static_cast<std::size_t>(index)].data.u64);
    }
  }

  void deliver(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    const auto& entry = *found->second;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    bool changed = false;
    for (;;) {
      const auto length = ::read(entry.descriptor, buffer.data(), buffer.size());
      if (length <= 0) break;
      for (std::size_t offset = 0; offset < static_cast<std::size_t>(length);) {
        inotify_event event{};
        std::memcpy(&event, buffer.data() + offset, sizeof event);
        // The watch going away (after the directory's deletion) is no change of its own.
        if ((event.mask & IN_IGNORED) == 0) changed = true;
        offset += sizeof(inotify_event) + event.len;
      }
    }
    if (changed) entry.handler();
  }

  int epoll_;
  std::mutex mutex_;
  std::uint64_t nextKey_ = 1;
  std::unordered_map<std::uint64_t, std::shared_ptr<DirectoryEventSource::Entry>> entries_;
};

}  // namespace

std::unique_ptr<DirectoryEventSource> DirectoryEventSource::open(const std::filesystem::path& directory,
                                                                 std::function<void()> handler) {
  const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor < 0) return nullptr;
  if (inotify_add_watch(descriptor, directory.c_str(), watchedEvents) < 0) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return nullptr;
  }
  auto entry = std::make_shared<Entry>();
  entry->descriptor = descriptor;
  entry->handler = std::move(handler);
  std::uint64_t key = 0;
  if (!EventReader::shared().add(entry, key)) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<DirectoryEventSource>(new DirectoryEventSource(descriptor, key, std::move(entry)));
}

DirectoryEventSource::DirectoryEventSource(int descriptor, std::uint64_t key, std::shared_ptr<Entry> entry)
    : descriptor_(descriptor), key_(key), entry_(std::move(entry)) {}

DirectoryEventSource::~DirectoryEventSource() { cancel(); }

void DirectoryEventSource::cancel() {
  if (!entry_) return;
  EventReader::shared().remove(key_);
  ::close(descriptor_);
  entry_.reset();
}

}  // namespace kivo::kit_file_tree
