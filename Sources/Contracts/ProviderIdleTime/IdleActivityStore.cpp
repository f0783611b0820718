#include "ProviderIdleTime/IdleActivityStore.hpp"

#include <system_error>

#include "Platform/Json/Json.hpp"
#include "Platform/Paths/FileOperations.hpp"
#include "Platform/Paths/StandardDirectories.hpp"

namespace kivo::provider_idle_time {

namespace fs = std::filesystem;
namespace json = platform::json;
namespace paths = platform::paths;
using platform::foundation::Date;

namespace {

fs::path resolvedDirectory(std::optional<fs::path> directory) {
  if (directory) return std::move(*directory);
  return paths::temporaryDirectory() / "ProviderIdleTime";
}

std::string encoded(const json::Json& value) { return json::dump(value, {.prettyPrinted = true}); }

// Keeps the last unreadable copy of a file as "<stem>.corrupt.json", replacing an older one.
void moveCorruptFileAside(const fs::path& file) {
  const fs::path target = fs::path(file).replace_extension("corrupt.json");
  std::error_code error;
  if (fs::exists(fs::symlink_status(target, error))) {
    fs::remove(target, error);
    if (error) return;
  }
  fs::rename(file, target, error);
}

// The file's value; none when it is missing, and none when it cannot be read or decoded, after it
// was moved aside.
template <class T>
std::optional<T> readFileMovingAsideWhenUnreadable(const fs::path& file) {
  std::error_code error;
  if (const auto bytes = paths::readFile(file, error)) {
    try {
      return json::decode<T>(json::parse(*bytes));
    } catch (const json::JsonError&) {
    }
  } else if (error == std::errc::no_such_file_or_directory) {
    return std::nullopt;
  }
  moveCorruptFileAside(file);
  return std::nullopt;
}

std::vector<IdleActivityEvent> eventsSince(std::vector<IdleActivityEvent> events, Date since) {
  std::erase_if(events, [since](const IdleActivityEvent& event) { return !(event.timestamp >= since); });
  return events;
}

}  // namespace

std::shared_ptr<IdleActivityStore> IdleActivityStore::make(std::optional<fs::path> directoryURL) {
  return std::make_shared<IdleActivityStore>(std::move(directoryURL));
}

const std::shared_ptr<IdleActivityStore>& IdleActivityStore::shared() {
  static const auto store = make(std::nullopt);
  return store;
}

IdleActivityStore::IdleActivityStore(std::optional<fs::path> directoryURL)
    : directoryURL_(resolvedDirectory(std::move(directoryURL))),
      eventsURL_(directoryURL_ / "activity.json"),
      snapshotURL_(directoryURL_ / "snapshot.json"),
      executor_(platform::async::SerialExecutor::make("com.vorlane.kivo.provider-idle-time.store")) {
  std::error_code ignored;
  paths::createDirectories(directoryURL_, ignored);
}

IdleActivityStore::Task<void> IdleActivityStore::append(IdleActivityEvent event) {
  auto self = shared_from_this();
  auto work = [self, event] {
    auto log = self->loadLog();
    log.push_back(event);
    self->writeLog(log);
  };
  co_await executor_->perform(std::move(work));
}

IdleActivityStore::Task<std::vector<IdleActivityEvent>> IdleActivityStore::events(Date since) {
  auto self = shared_from_this();
  auto work = [self, since] { return eventsSince(self->loadLog(), since); };
  co_return co_await executor_->perform(std::move(work));
}

IdleActivityStore::Task<void> IdleActivityStore::prune(Date before) {
  auto self = shared_from_this();
  auto work = [self, before] { self->writeLog(eventsSince(self->loadLog(), before)); };
  co_await executor_->perform(std::move(work));
}

IdleActivityStore::Task<void> IdleActivityStore::saveSnapshot(IdleInferenceSnapshot snapshot) {
  auto self = shared_from_this();
  auto work = [self, snapshot = std::move(snapshot)] {
    self->ensureDirectory();
    paths::writeFileAtomically(self->snapshotURL_, encoded(json::Json(snapshot)));
  };
  co_await executor_->perform(std::move(work));
}

IdleActivityStore::Task<std::optional<IdleInferenceSnapshot>> IdleActivityStore::loadSnapshot() {
  auto self = shared_from_this();
  auto work = [self] { return readFileMovingAsideWhenUnreadable<IdleInferenceSnapshot>(self->snapshotURL_); };
  co_return co_await executor_->perform(std::move(work));
}

std::vector<IdleActivityEvent> IdleActivityStore::loadLog() {
  return readFileMovingAsideWhenUnreadable<std::vector<IdleActivityEvent>>(eventsURL_).value_or(
      std::vector<IdleActivityEvent>());
}

void IdleActivityStore::writeLog(const std::vector<IdleActivityEvent>& events) {
  ensureDirectory();
  paths::writeFileAtomically(eventsURL_, encoded(json::Json(events)));
}

void IdleActivityStore::ensureDirectory() { paths::createDirectories(directoryURL_); }

}  // namespace kivo::provider_idle_time
