/*
 * Holds one cleanup callback and runs it at most once, on request.
 */
#include "KernelCore/PluginContributionToken.hpp"

#include <utility>

namespace kivo::kernel_core {

PluginContributionToken::PluginContributionToken(std::string ownerPluginID, Cleanup cleanup)
    : id_(platform::foundation::UUID::random()),
      ownerPluginID_(std::move(ownerPluginID)),
      cleanup_(std::move(cleanup)) {}

void PluginContributionToken::cancel() {
  if (!cleanup_) return;
  // Emptied before the call, so isActive() is already false while the cleanup runs.
  Cleanup cleanup = std::exchange(cleanup_, nullptr);
  cleanup();
}

}  // namespace kivo::kernel_core
