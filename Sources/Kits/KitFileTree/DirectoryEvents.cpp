#include "KitFileTree/DirectoryEvents.hpp"

#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace kivo::kit_file_tree {

namespace {

constexpr std::uint32_t watchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;

// The one inotify descriptor and its reader thread. Sources are keyed by a number of their own; a
// watch descriptor maps to the sources on it. The lock is held while handlers run, so removal waits
// for a running delivery. When the kernel drops a watch (its directory was deleted) the mapping
// goes with it, so a later watch that gets the same number reaches only its own sources.
class EventReader {
 public:
  static EventReader& shared() {
    static auto* instance = new EventReader();
    return *instance;
  }

  int add(const std::filesystem::path& directory, std::function<void()> handler, std::uint64_t& key) {
    std::lock_guard lock(mutex_);
    const int watch = inotify_add_watch(inotify_, directory.c_str(), watchedEvents);
    if (watch < 0) return -1;
    key = nextKey_++;
    handlers_.emplace(key, std::move(handler));
    sources_[watch].insert(key);
    return watch;
  }

  void remove(int watch, std::uint64_t key) {
    std::lock_guard lock(mutex_);
    handlers_.erase(key);
    auto found = sources_.find(watch);
    if (found == sources_.end() || found->second.erase(key) == 0) return;
    if (!found->second.empty()) return;
    sources_.erase(found);
    inotify_rm_watch(inotify_, watch);
  }

 private:
  EventReader() : inotify_(inotify_init1(IN_CLOEXEC)) {
    if (inotify_ < 0) std::abort();
    std::thread([this] {
      pthread_setname_np(pthread_self(), "kivo-dir-events");
      loop();
    }).detach();
  }

  void loop() {
    alignas(inotify_event) std::array<char, 16384> buffer{};
    for (;;) {
      const auto length = ::read(inotify_, buffer.data(), buffer.size());
      if (length <= 0) continue;
      std::set<int> changed;
      std::set<int> dropped;
      bool overflowed = false;
      for (std::size_t offset = 0; offset < static_cast<std::size_t>(length);) {
        inotify_event event{};
        std::memcpy(&event, buffer.data() + offset, sizeof event);
        offset += sizeof(inotify_event) + event.len;
        if (event.mask & IN_Q_OVERFLOW) overflowed = true;
        if (event.mask & IN_IGNORED)
          dropped.insert(event.wd);
        else if (event.wd >= 0)
          changed.insert(event.wd);
      }
      dispatch(changed, dropped, overflowed);
    }
  }

  void dispatch(const std::set<int>& changed, const std::set<int>& dropped, bool overflowed) {
    std::lock_guard lock(mutex_);
    // Lost events may have touched any directory.
    for (const auto& [watch, keys] : sources_) {
      if (!overflowed && !changed.contains(watch)) continue;
      for (const auto key : keys)
        if (auto handler = handlers_.find(key); handler != handlers_.end()) handler->second();
    }
    for (const int watch : dropped) sources_.erase(watch);
  }

  int inotify_;
  std::mutex mutex_;
  std::uint64_t nextKey_ = 1;
  std::unordered_map<std::uint64_t, std::function<void()>> handlers_;
  std::map<int, std::set<std::uint64_t>> sources_;
};

}  // namespace

std::unique_ptr<DirectoryEventSource> DirectoryEventSource::open(const std::filesystem::path& directory,
                                                                 std::function<void()> handler) {
  std::uint64_t key = 0;
  const int watch = EventReader::shared().add(directory, std::move(handler), key);
  if (watch < 0) return nullptr;
  return std::unique_ptr<DirectoryEventSource>(new DirectoryEventSource(watch, key));
}

DirectoryEventSource::DirectoryEventSource(int watchDescriptor, std::uint64_t key)
    : watchDescriptor_(watchDescriptor), key_(key) {}

DirectoryEventSource::~DirectoryEventSource() { cancel(); }

void DirectoryEventSource::cancel() {
  if (!active_) return;
  active_ = false;
  EventReader::shared().remove(watchDescriptor_, key_);
}

}  // namespace kivo::kit_file_tree
