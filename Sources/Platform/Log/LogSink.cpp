#include "Platform/Log/LogSink.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kivo::platform::log {
namespace detail {

struct SinkEntry {
  explicit SinkEntry(Sink sink) : sink(std::move(sink)) {}

  // Held for the whole of each call, so that removal can wait for a running call; recursive so
  // that a sink can remove itself.
  std::recursive_mutex callMutex;
  bool active = true;  // guarded by callMutex
  Sink sink;
};

namespace {

struct SinkRegistry {
  std::mutex mutex;
  std::vector<std::shared_ptr<SinkEntry>> entries;
};

// Never destroyed: tokens held by objects with static storage may outlive any ordering.
SinkRegistry& registry() {
  static SinkRegistry* instance = new SinkRegistry;
  return *instance;
}

}  // namespace

void deliverToSinks(const Record& record) {
  std::vector<std::shared_ptr<SinkEntry>> snapshot;
  {
    SinkRegistry& sinks = registry();
    std::lock_guard lock(sinks.mutex);
    if (sinks.entries.empty()) return;
    snapshot = sinks.entries;
  }
  for (const auto& entry : snapshot) {
    std::lock_guard call(entry->callMutex);
    if (entry->active) entry->sink(record);
  }
}

}  // namespace detail

SinkToken::SinkToken(std::shared_ptr<detail::SinkEntry> entry) : entry_(std::move(entry)) {}

SinkToken& SinkToken::operator=(SinkToken&& other) noexcept {
  if (this != &other) {
    cancel();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

SinkToken::~SinkToken() { cancel(); }

void SinkToken::cancel() {
  std::shared_ptr<detail::SinkEntry> entry = std::move(entry_);
  entry_.reset();
  if (!entry) return;
  {
    auto& sinks = detail::registry();
    std::lock_guard lock(sinks.mutex);
    std::erase(sinks.entries, entry);
  }
  std::lock_guard call(entry->callMutex);
  entry->active = false;
}

SinkToken addSink(Sink sink) {
  auto entry = std::make_shared<detail::SinkEntry>(std::move(sink));
  auto& sinks = detail::registry();
  std::lock_guard lock(sinks.mutex);
  sinks.entries.push_back(entry);
  return SinkToken(std::move(entry));
}

}  // namespace kivo::platform::log
