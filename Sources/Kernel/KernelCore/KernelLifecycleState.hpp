#pragma once

#include <optional>
#include <string_view>

namespace kivo::kernel_core {

// Where the kernel's lifecycle stands. A new kernel is stopped.
enum class KernelLifecycleState { stopped, starting, running, stopping, failed };

// The phase of the plugin callback the kernel is running: set only during boot and ready callbacks.
enum class KernelPluginLifecyclePhase { boot, ready };

// Raw values equal the case names; fromString gives none for any other text.
std::string_view toString(KernelLifecycleState state) noexcept;
std::string_view toString(KernelPluginLifecyclePhase phase) noexcept;
std::optional<KernelLifecycleState> kernelLifecycleStateFromString(std::string_view text) noexcept;
std::optional<KernelPluginLifecyclePhase> kernelPluginLifecyclePhaseFromString(std::string_view text) noexcept;

}  // namespace kivo::kernel_core
