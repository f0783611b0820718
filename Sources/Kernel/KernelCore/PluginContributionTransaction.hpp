#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KernelCore/PluginContributionToken.hpp"

namespace kivo::kernel_core {

class KernelCoreContainer;

// Collects the cleanups of contributions a plugin makes together. Commit files each cleanup as a
// token of its owner in the kernel; rollback (also run when the transaction is destroyed unfinished)
// takes every contribution back, newest first. After the first commit or rollback the transaction
// is finished and ignores everything. Main actor only.
class PluginContributionTransaction {
 public:
  using Cleanup = PluginContributionToken::Cleanup;

  PluginContributionTransaction() = default;
  ~PluginContributionTransaction();
  PluginContributionTransaction(const PluginContributionTransaction&) = delete;
  PluginContributionTransaction& operator=(const PluginContributionTransaction&) = delete;

  // Collects a cleanup; ignored (neither kept nor run) once finished.
  void add(Cleanup cleanup);

  // Finishes the transaction and asks the kernel for one token per cleanup, in the order added.
  // With no owner the kernel uses the plugin whose callback is running. Throws the kernel's
  // contributionOwnerUnavailable when it refuses the owner; the cleanups are then dropped unrun.
  // Returns an empty list when already finished.
  std::vector<std::shared_ptr<PluginContributionToken>> commit(KernelCoreContainer& kernel,
                                                               std::optional<std::string> ownerPluginID);

  // Finishes the transaction and runs the collected cleanups, last added first.
  void rollback();

  bool isFinished() const noexcept { return isFinished_; }
  std::size_t cleanupCount() const noexcept { return cleanups_.size(); }

 private:
  std::vector<Cleanup> cleanups_;
  bool isFinished_ = false;
};

}  // namespace kivo::kernel_core
