#pragma once

#include <functional>
#include <string>

#include "Platform/Foundation/UUID.hpp"

namespace kivo::kernel_core {

// One contribution of a plugin (a registry entry, an observer, a shell item) paired with the cleanup
// that takes it back. Made by KernelCoreContainer::addContribution, which files it under its owner.
// Main actor only. Releasing a token does not run its cleanup; only cancel() does.
class PluginContributionToken {
 public:
  using Cleanup = std::function<void()>;

  PluginContributionToken(std::string ownerPluginID, Cleanup cleanup);
  PluginContributionToken(const PluginContributionToken&) = delete;
  PluginContributionToken& operator=(const PluginContributionToken&) = delete;

  const platform::foundation::UUID& id() const noexcept { return id_; }
  const std::string& ownerPluginID() const noexcept { return ownerPluginID_; }

  // True until the cleanup has run.
  bool isActive() const noexcept { return static_cast<bool>(cleanup_); }

  // Takes the cleanup out of the token, then runs it: it runs at most once, also when it cancels
  // its own token again.
  void cancel();

 private:
  platform::foundation::UUID id_;
  std::string ownerPluginID_;
  Cleanup cleanup_;
};

}  // namespace kivo::kernel_core
