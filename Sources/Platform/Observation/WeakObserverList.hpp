#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::platform::observation {

// Observations that last as long as the caller keeps its handle: the handle is the only strong
// reference to the callback, and the list holds it weakly, so releasing the handle ends the
// observation (its entry goes at the next delivery). Neither the list nor a handle keeps the other
// alive. Main actor only.
template <class... Args>
class WeakObserverList {
 public:
  using Callback = std::function<void(const Args&...)>;

  WeakObserverList() = default;
  WeakObserverList(const WeakObserverList&) = delete;
  WeakObserverList& operator=(const WeakObserverList&) = delete;

  // Appends an observation, called after every one already in the list.
  [[nodiscard]] std::shared_ptr<ObservationHandle> add(Callback callback) {
    auto entry = std::make_shared<Entry>(std::move(callback));
    entries_.push_back(entry);
    return entry;
  }

  // Calls, oldest first, every observation of a snapshot of the list that is still held and not
  // cancelled when its turn comes. An observation added meanwhile is not called for this event; a
  // callback may notify again, which delivers at once, inside this call.
  void notify(const Args&... args) {
    dropReleased();
    std::vector<std::shared_ptr<Entry>> snapshot;
    snapshot.reserve(entries_.size());
    for (const auto& weak : entries_)
      if (auto entry = weak.lock()) snapshot.push_back(std::move(entry));
    for (const auto& entry : snapshot)
      if (!entry->isCancelled()) entry->callback(args...);
  }

  // Entries still held by their handles and not cancelled.
  std::size_t count() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& weak) {
      auto entry = weak.lock();
      return entry && !entry->isCancelled();
    }));
  }

 private:
  struct Entry final : ObservationHandle {
    explicit Entry(Callback callback) : callback(std::move(callback)) {}
    // The callback stays until the entry goes: it may be the one running.
    void cancel() override { cancelled = true; }
    bool isCancelled() const override { return cancelled; }
    Callback callback;
    bool cancelled = false;
  };

  void dropReleased() {
    std::erase_if(entries_, [](const auto& weak) {
      auto entry = weak.lock();
      return !entry || entry->isCancelled();
    });
  }

  std::vector<std::weak_ptr<Entry>> entries_;
};

}  // namespace kivo::platform::observation
