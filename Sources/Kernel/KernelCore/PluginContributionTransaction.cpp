/*
 * Gathers cleanups until the first commit, rollback or destruction, which either hands them to the
 * kernel as tokens or runs them.
 */
#include "KernelCore/PluginContributionTransaction.hpp"

#include <utility>

#include "KernelCore/KernelCoreContainer.hpp"

namespace kivo::kernel_core {

PluginContributionTransaction::~PluginContributionTransaction() { rollback(); }

void PluginContributionTransaction::add(Cleanup cleanup) {
  if (isFinished_) return;
  cleanups_.push_back(std::move(cleanup));
}

std::vector<std::shared_ptr<PluginContributionToken>> PluginContributionTransaction::commit(
    KernelCoreContainer& kernel, std::optional<std::string> ownerPluginID) {
  if (isFinished_) return {};
  isFinished_ = true;
  // Moved out first: if addContribution throws, the destructor's rollback finds the transaction
  // finished and runs nothing.
  auto taken = std::exchange(cleanups_, {});
  std::vector<std::shared_ptr<PluginContributionToken>> tokens;
  tokens.reserve(taken.size());
  for (auto& cleanup : taken) {
    tokens.push_back(kernel.addContribution(ownerPluginID, std::move(cleanup)));
  }
  return tokens;
}

void PluginContributionTransaction::rollback() {
  if (isFinished_) return;
  isFinished_ = true;
  // Running from a local list keeps the iteration valid when a cleanup calls back into this
  // transaction.
  auto taken = std::exchange(cleanups_, {});
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) (*it)();
}

}  // namespace kivo::kernel_core
