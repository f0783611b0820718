/*
 * Runs the cancel callback at most once, clearing the active flag first so that a nested cancel()
 * returns at once.
 */
#include "KernelCore/KernelEventSubscription.hpp"

#include <utility>

namespace kivo::kernel_core {

KernelEventSubscription::KernelEventSubscription(platform::foundation::UUID id, std::function<void()> onCancel)
    : id_(id), onCancel_(std::move(onCancel)) {}

void KernelEventSubscription::cancel() {
  if (!isActive_) return;
  isActive_ = false;
  if (onCancel_) onCancel_();
}

}  // namespace kivo::kernel_core
