#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::platform::observation {

// Observations kept by id until their handle's cancel(): the map owns the callbacks, so releasing a
// handle without cancelling leaves the observation running for the map's life. A handle holds the
// map weakly and cancelling after the map is gone does nothing. Delivery is in registration order.
// Main actor only.
template <class... Args>
class ObserverMap {
 public:
  using Callback = std::function<void(const Args&...)>;

  ObserverMap() : state_(std::make_shared<State>()) {}
  ObserverMap(const ObserverMap&) = delete;
  ObserverMap& operator=(const ObserverMap&) = delete;

  [[nodiscard]] std::shared_ptr<ObservationHandle> add(Callback callback) {
    const auto id = state_->nextID++;
    state_->callbacks.emplace(id, std::make_shared<Callback>(std::move(callback)));
    return std::make_shared<Handle>(state_, id);
  }

  // Calls every observation registered before this call, in registration order, skipping those
  // cancelled before their turn; observations added meanwhile wait for the next event.
  void notify(const Args&... args) {
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Callback>>> snapshot(state_->callbacks.begin(),
                                                                              state_->callbacks.end());
    for (const auto& [id, callback] : snapshot)
      if (state_->callbacks.contains(id)) (*callback)(args...);
  }

  // Calls every observation registered when the delivery starts, once each, also one that an
  // earlier callback of this delivery cancelled: who receives an event is fixed before the first
  // call. Observations added meanwhile wait for the next event.
  void notifyEveryRegistered(const Args&... args) {
    std::vector<std::shared_ptr<Callback>> snapshot;
    snapshot.reserve(state_->callbacks.size());
    for (const auto& [id, callback] : state_->callbacks) snapshot.push_back(callback);
    for (const auto& callback : snapshot) (*callback)(args...);
  }

  std::size_t count() const { return state_->callbacks.size(); }

 private:
  struct State {
    std::map<std::uint64_t, std::shared_ptr<Callback>> callbacks;
    std::uint64_t nextID = 1;
  };

  struct Handle final : ObservationHandle {
    Handle(const std::shared_ptr<State>& state, std::uint64_t id) : state(state), id(id) {}
    void cancel() override {
      cancelled = true;
      if (auto owner = state.lock()) owner->callbacks.erase(id);
    }
    bool isCancelled() const override { return cancelled; }
    std::weak_ptr<State> state;
    std::uint64_t id;
    bool cancelled = false;
  };

  std::shared_ptr<State> state_;
};

}  // namespace kivo::platform::observation
