/*
 * Keeps callbacks in a lock-guarded map under random ids and calls them when a new snapshot is
 * announced. Registering returns a handle whose action erases that entry, while announcing works
 * on a copy of the list.
 */
#include "ProviderIdleTime/IdleTimeProviding.hpp"

#include <vector>

#include "ProviderIdleTime/IdleTimeSnapshotChangeCenter.hpp"

namespace kivo::provider_idle_time {

std::shared_ptr<IdleTimeProvidingObserverHandle> IdleTimeProviding::observe(Handler) {
  return std::make_shared<NoopIdleTimeProvidingObserverHandle>();
}

const std::shared_ptr<IdleTimeSnapshotChangeCenter>& IdleTimeSnapshotChangeCenter::shared() {
  static const auto center = make();
  return center;
}

std::shared_ptr<IdleTimeSnapshotChangeCenter> IdleTimeSnapshotChangeCenter::make() {
  return std::make_shared<IdleTimeSnapshotChangeCenter>();
}

std::shared_ptr<IdleTimeSnapshotChangeHandle> IdleTimeSnapshotChangeCenter::observe(Callback callback) {
  const auto id = platform::foundation::UUID::random();
  {
    std::lock_guard guard(lock_);
    callbacks_.emplace(id, std::make_shared<const Callback>(std::move(callback)));
  }
  std::weak_ptr<IdleTimeSnapshotChangeCenter> center = weak_from_this();
  // A strong pointer here would let a forgotten handle keep the center alive; once the center is
  // gone, cancelling does nothing.
  return std::make_shared<IdleTimeSnapshotChangeHandle>([center, id] {
    if (auto held = center.lock()) {
      std::lock_guard guard(held->lock_);
      held->callbacks_.erase(id);
    }
  });
}

void IdleTimeSnapshotChangeCenter::notify() {
  std::vector<std::shared_ptr<const Callback>> copy;
  {
    std::lock_guard guard(lock_);
    copy.reserve(callbacks_.size());
    // Copying the shared pointers keeps each callback alive during its call even if another thread
    // erases the entry, so a callback may still run just after its cancel.
    for (const auto& [id, callback] : callbacks_) copy.push_back(callback);
  }
  for (const auto& callback : copy) (*callback)();
}

}  // namespace kivo::provider_idle_time
