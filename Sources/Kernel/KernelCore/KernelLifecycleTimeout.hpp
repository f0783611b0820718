#pragma once

#include <chrono>

namespace kivo::kernel_core {

// The time-out of each plugin callback of the asynchronous lifecycle, per phase. Every callback gets
// the full duration of its phase; no budget is shared across a phase.
struct KernelLifecycleTimeout {
  std::chrono::nanoseconds boot = std::chrono::seconds(30);
  std::chrono::nanoseconds ready = std::chrono::seconds(30);
  std::chrono::nanoseconds shutdown = std::chrono::seconds(15);

  // The standard time-outs: boot 30 s, ready 30 s, shutdown 15 s.
  static const KernelLifecycleTimeout standard;

  bool operator==(const KernelLifecycleTimeout&) const = default;
};

inline const KernelLifecycleTimeout KernelLifecycleTimeout::standard{};

}  // namespace kivo::kernel_core
