#pragma once

#include <functional>
#include <memory>

#include "KernelCore/KernelCoreContainer.hpp"

namespace kivo::kernel_core {

// How a service reaches another one that a plugin may replace after it was made (the implementation
// plugins replace the start-up defaults while they boot): each call asks the kernel for its current
// service of type P. When the kernel has none, or is gone, the call gives `fallback`, typically the
// service seen when the caller was made. Keeps the kernel weakly.
template <class P>
std::function<std::shared_ptr<P>()> serviceAtUse(const KernelCoreContainer& kernel,
                                                 std::shared_ptr<P> fallback = nullptr) {
  return [weak = kernel.weak_from_this(), fallback = std::move(fallback)]() -> std::shared_ptr<P> {
    if (const auto live = weak.lock()) {
      if (auto current = live->template resolveProvider<P>()) return current;
    }
    return fallback;
  };
}

}  // namespace kivo::kernel_core
