#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "KivoFactory/BootstrapFailureReport.hpp"
#include "KivoFactory/HostManifest.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Log/Logger.hpp"

namespace kivo::kivo_factory {

// How a host boots its kernel: the machine checks, the assembly, and the outcome published as state
// (the ready kernel or a failure report); also a retry after a failure and an orderly shutdown.
// Main actor only; boot and shutdown never throw.
class KernelBootstrapper {
 public:
  struct Idle {};
  struct Booting {};
  struct Ready {
    std::shared_ptr<kernel_core::KernelCoreContainer> kernel;
  };
  struct Failed {
    BootstrapFailureReport report;
  };
  using State = std::variant<Idle, Booting, Ready, Failed>;
  using StateObserver = std::function<void(const State&)>;

  explicit KernelBootstrapper(HostManifest manifest);

  const State& state() const noexcept { return state_; }
  const HostManifest& manifest() const noexcept { return manifest_; }
  // The kernel while the state is ready.
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel() const;

  // Called with every assigned state, also when it equals the previous one. Kept for the
  // bootstrapper's life.
  void observeState(StateObserver observer) { observers_.push_back(std::move(observer)); }

  platform::async::Task<void> boot();
  // Boots again only after a failure.
  platform::async::Task<void> retry();
  // Stops a ready kernel's plugins (errors dropped) and returns to idle.
  platform::async::Task<void> shutdown();

 private:
  void setState(State state);

  State state_ = Idle{};
  HostManifest manifest_;
  platform::log::Logger logger_;
  std::vector<StateObserver> observers_;
};

}  // namespace kivo::kivo_factory
