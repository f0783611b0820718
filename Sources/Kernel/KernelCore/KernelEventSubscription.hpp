#pragma once

#include <functional>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::kernel_core {

// Ends one way of listening on a KernelCoreEventBus. Releasing a subscription without cancelling it
// leaves the listening in force. Main actor only.
class KernelEventSubscription {
 public:
  KernelEventSubscription(platform::foundation::UUID id, std::function<void()> onCancel);
  KernelEventSubscription(const KernelEventSubscription&) = delete;
  KernelEventSubscription& operator=(const KernelEventSubscription&) = delete;

  const platform::foundation::UUID& id() const noexcept { return id_; }
  bool isActive() const noexcept { return isActive_; }
  bool isCancelled() const noexcept { return !isActive_; }

  // Ends the subscription; only the first call has an effect.
  void cancel();

 private:
  platform::foundation::UUID id_;
  bool isActive_ = true;
  std::function<void()> onCancel_;
};

}  // namespace kivo::kernel_core
