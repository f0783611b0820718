#pragma once

#include <functional>
#include <memory>
#include <vector>


namespace kivo::kernel_core {
class KernelCoreContainer;
}

namespace kivo::kivo_desktop {

class HostKernelState;

// Follows whichever kernel the bootstrapper has ready, for hosts outside the view tree (the status
// item, the exported menus): each kernel that becomes ready is subscribed to once through
// `subscribe`, whose observations end when that kernel is no longer the ready one or the follower
// goes; `changed` runs on the main actor after every state change of the bootstrapper and every
// event the subscriptions pass on. Main actor.
class HostKernelFollower {
 public:
  // What ends each observation (the registries hand out handles of different kinds).
  using Handles = std::vector<std::function<void()>>;
  // Given the kernel and the notification to call from the observations' callbacks (any thread).
  using Subscribe = std::function<Handles(kernel_core::KernelCoreContainer&, std::function<void()> notify)>;

  static std::shared_ptr<HostKernelFollower> follow(std::shared_ptr<HostKernelState> kernel, Subscribe subscribe,
                                                    std::function<void()> changed);
  ~HostKernelFollower();

  // The ready kernel, or none.
  std::shared_ptr<kernel_core::KernelCoreContainer> running() const;
  // Takes the bootstrapper's state as it is now: subscribes to a new ready kernel, then calls `changed`.
  void refresh();

 private:
  HostKernelFollower() = default;
  void cancel();

  std::shared_ptr<HostKernelState> kernel_;
  Subscribe subscribe_;
  std::function<void()> changed_;
  Handles handles_;
  const kernel_core::KernelCoreContainer* followed_ = nullptr;
  std::weak_ptr<HostKernelFollower> weakSelf_;
};

// The subscription to the kernel's command registry (none without one): `notify` at every group
// registered or removed, and when a top-level menu's item is turned on or off.
HostKernelFollower::Handles observeCommandGroups(kernel_core::KernelCoreContainer& kernel, const std::function<void()>& notify);

}  // namespace kivo::kivo_desktop
