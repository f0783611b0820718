#pragma once

namespace kivo::kernel_core {

// The base of every event type carried by KernelCoreEventBus. Events are small structures deriving
// from it; an event reaches the subscribers of exactly its own (dynamic) type.
struct KernelEvent {
  virtual ~KernelEvent() = default;
};

}  // namespace kivo::kernel_core
