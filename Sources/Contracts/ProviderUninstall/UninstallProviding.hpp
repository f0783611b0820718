#pragma once

#include "Platform/Async/Task.hpp"
#include "ProviderUninstall/UninstallRecords.hpp"

namespace kivo::provider_uninstall {

// Which of an application's data is on this machine, and its removal on the user's explicit
// request.
class UninstallProviding {
 public:
  virtual ~UninstallProviding() = default;

  // The targets present now; never fails.
  virtual platform::async::Task<UninstallScan> scan() = 0;
  // Removes what is present, going on past single failures; fails only with invalidConfirmation,
  // before anything is touched, when the options do not carry the confirmation phrase exactly.
  virtual platform::async::Task<UninstallResult> remove(UninstallOptions options) = 0;
};

}  // namespace kivo::provider_uninstall
