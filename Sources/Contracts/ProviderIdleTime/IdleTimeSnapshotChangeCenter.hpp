#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Observation/CancelOnceHandle.hpp"

namespace kivo::provider_idle_time {

// Ends one observation of a change center; cancel() may be called again harmlessly. Not guarded:
// its owner calls cancel() from one place at a time.
using IdleTimeSnapshotChangeHandle = platform::observation::CancelOnceHandle;

// A registry of callbacks told that a new idle snapshot exists, safe to use from any thread. The
// idle-time service notifies the process-wide center after every snapshot it computed and saved.
class IdleTimeSnapshotChangeCenter : public std::enable_shared_from_this<IdleTimeSnapshotChangeCenter> {
 public:
  using Callback = std::function<void()>;

  // Created on first use, never torn down.
  static const std::shared_ptr<IdleTimeSnapshotChangeCenter>& shared();
  static std::shared_ptr<IdleTimeSnapshotChangeCenter> make();

  // Registered until the handle is cancelled; releasing the handle does not end it. The handle
  // holds the center weakly.
  std::shared_ptr<IdleTimeSnapshotChangeHandle> observe(Callback callback);
  // Calls every callback registered when it starts, once, on the calling thread and outside the
  // lock: a callback may observe or cancel, which changes only later notifications.
  void notify();

 private:
  std::mutex lock_;
  std::unordered_map<platform::foundation::UUID, std::shared_ptr<const Callback>> callbacks_;
};

}  // namespace kivo::provider_idle_time
