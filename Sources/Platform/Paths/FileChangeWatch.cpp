#include "Platform/Paths/FileChangeWatch.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace kivo::platform::paths {

namespace {

constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The process's one descriptor for file watches, read without blocking by whichever watch asks.
// Each watched directory has an entry with its change count and the number of watches on it; a
// directory the kernel stops watching (deleted, moved, unmounted) loses its entry, so its watches
// set up a new one when next asked. Entries carry a number of their own, so that a watch never
// takes a later directory's entry for its own.
class Notifier {
 public:
  static Notifier& shared() {
    static auto* instance = new Notifier();  // never destroyed: watches may outlive static objects
    return *instance;
  }

  std::mutex mutex;

  struct Entry {
    std::uint64_t serial = 0;
    std::uint64_t changes = 0;
    int watches = 0;
  };

  // The entry of `directory`, watched once more; none when it cannot be watched.
  std::pair<int, std::uint64_t> add(const std::filesystem::path& directory) {
    if (descriptor_ < 0) return {-1, 0};
    const int wd = inotify_add_watch(descriptor_, directory.c_str(), watchedEvents);
    if (wd < 0) return {-1, 0};
    Entry& entry = entries_[wd];
    if (entry.serial == 0) entry.serial = nextSerial_++;
    ++entry.watches;
    return {wd, entry.serial};
  }

  void remove(int wd, std::uint64_t serial) {
    const auto found = entries_.find(wd);
    if (found == entries_.end() || found->second.serial != serial) return;
    if (--found->second.watches > 0) return;
    entries_.erase(found);
    inotify_rm_watch(descriptor_, wd);
  }

  // The change count of the entry, or none when the entry is gone.
  std::optional<std::uint64_t> changes(int wd, std::uint64_t serial) const {
    const auto found = entries_.find(wd);
    if (found == entries_.end() || found->second.serial != serial) return std::nullopt;
    return found->second.changes + overflows_;
  }

  // Takes every event queued so far.
  void drain() {
    if (descriptor_ < 0) return;
    alignas(inotify_event) std::array<char, 8192> buffer;  // not cleared: read() fills what is looked at
    for (;;) {
      const ssize_t length = ::read(descriptor_, buffer.data(), buffer.size());
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) return;  // EAGAIN: nothing more
      for (std::size_t offset = 0; offset < static_cast<std::size_t>(length);) {
        inotify_event event{};
        std::memcpy(&event, buffer.data() + offset, sizeof event);
        offset += sizeof(inotify_event) + event.len;
        if (event.mask & IN_Q_OVERFLOW) ++overflows_;
        const auto found = entries_.find(event.wd);
        if (found == entries_.end()) continue;
        ++found->second.changes;
        // The path no longer names the directory watched: the watches start again from the path.
        if (event.mask & IN_MOVE_SELF) {
          inotify_rm_watch(descriptor_, event.wd);
          entries_.erase(found);
        } else if (event.mask & IN_IGNORED) {
          entries_.erase(found);
        }
      }
    }
  }

 private:
  Notifier() : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

  int descriptor_;
  std::uint64_t nextSerial_ = 1;
  std::uint64_t overflows_ = 0;
  std::unordered_map<int, Entry> entries_;
};

}  // namespace

FileChangeWatch::FileChangeWatch(std::filesystem::path file) : file_(std::move(file)) {}

FileChangeWatch::~FileChangeWatch() {
  if (watch_ < 0) return;
  Notifier& notifier = Notifier::shared();
  std::lock_guard lock(notifier.mutex);
  notifier.remove(watch_, serial_);
}

bool FileChangeWatch::takeChange() {
  Notifier& notifier = Notifier::shared();
  std::lock_guard lock(notifier.mutex);
  notifier.drain();
  if (watch_ >= 0) {
    if (const auto changes = notifier.changes(watch_, serial_)) {
      if (std::exchange(seen_, *changes) == *changes) return false;
      return true;
    }
    watch_ = -1;  // the directory is no longer watched
  }
  const auto [wd, serial] = notifier.add(file_.has_parent_path() ? file_.parent_path() : std::filesystem::path("."));
  watch_ = wd;
  serial_ = serial;
  if (wd >= 0) seen_ = *notifier.changes(wd, serial);
  return true;
}

}  // namespace kivo::platform::paths
