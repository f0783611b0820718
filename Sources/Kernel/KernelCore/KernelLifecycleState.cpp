/*
 * Turns lifecycle states and plugin phases into fixed lower-case names and looks up the value for
 * a given name. The phase names also end up in the kernel's time-out and failure errors.
 */
#include "KernelCore/KernelLifecycleState.hpp"

#include "Platform/Foundation/EnumCases.hpp"

namespace kivo::kernel_core {

std::string_view toString(KernelLifecycleState state) noexcept {
  switch (state) {
    case KernelLifecycleState::stopped:
      return "stopped";
    case KernelLifecycleState::starting:
      return "starting";
    case KernelLifecycleState::running:
      return "running";
    case KernelLifecycleState::stopping:
      return "stopping";
    case KernelLifecycleState::failed:
      return "failed";
  }
  // Reached only by a value outside the enumerators, which gives an empty view.
  return {};
}

std::string_view toString(KernelPluginLifecyclePhase phase) noexcept {
  switch (phase) {
    case KernelPluginLifecyclePhase::boot:
      return "boot";
    case KernelPluginLifecyclePhase::ready:
      return "ready";
  }
  return {};
}

std::optional<KernelLifecycleState> kernelLifecycleStateFromString(std::string_view text) noexcept {
  // The candidates are listed by hand, so a new state has to be added here as well as in the
  // switch.
  return platform::foundation::caseNamed(
      {KernelLifecycleState::stopped, KernelLifecycleState::starting, KernelLifecycleState::running,
       KernelLifecycleState::stopping, KernelLifecycleState::failed},
      text);
}

std::optional<KernelPluginLifecyclePhase> kernelPluginLifecyclePhaseFromString(std::string_view text) noexcept {
  return platform::foundation::caseNamed({KernelPluginLifecyclePhase::boot, KernelPluginLifecyclePhase::ready}, text);
}

}  // namespace kivo::kernel_core
