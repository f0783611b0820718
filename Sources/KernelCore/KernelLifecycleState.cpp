#include "KernelCore/KernelLifecycleState.hpp"

namespace kivo::kernel_core {

std::string_view toString(KernelLifecycleState state) noexcept {
  switch (state) {
    case KernelLifecycleState::stopped: return "stopped";
    case KernelLifecycleState::starting: return "starting";
    case KernelLifecycleState::running: return "running";
    case KernelLifecycleState::stopping: return "stopping";
    case KernelLifecycleState::failed: return "failed";
  }
  return {};
}

std::string_view toString(KernelPluginLifecyclePhase phase) noexcept {
  switch (phase) {
    case KernelPluginLifecyclePhase::boot: return "boot";
    case KernelPluginLifecyclePhase::ready: return "ready";
  }
  return {};
}

std::optional<KernelLifecycleState> kernelLifecycleStateFromString(std::string_view text) noexcept {
  for (auto state : {KernelLifecycleState::stopped, KernelLifecycleState::starting, KernelLifecycleState::running,
                     KernelLifecycleState::stopping, KernelLifecycleState::failed}) {
    if (toString(state) == text) return state;
  }
  return std::nullopt;
}

std::optional<KernelPluginLifecyclePhase> kernelPluginLifecyclePhaseFromString(std::string_view text) noexcept {
  for (auto phase : {KernelPluginLifecyclePhase::boot, KernelPluginLifecyclePhase::ready}) {
    if (toString(phase) == text) return phase;
  }
  return std::nullopt;
}

}  // namespace kivo::kernel_core
