/*
 * Drives the boot as a state machine: boot moves to Booting, checks the disk, awaits the assembler
 * and ends in Ready or Failed. Each change goes through setState, which stores the state before
 * telling the observers. The kernel lives inside the Ready state, so leaving that state gives up
 * the bootstrapper's hold on it.
 */
#include "KivoFactory/KernelBootstrapper.hpp"

#include <exception>
#include <string>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KernelCore/KernelLifecycleTimeout.hpp"
#include "KivoFactory/BootstrapEnvironment.hpp"
#include "KivoFactory/BootstrapFailureClassifier.hpp"
#include "KivoFactory/KernelAssembler.hpp"
#include "ProviderStorage/DefaultStorageProvider.hpp"

namespace kivo::kivo_factory {

using platform::log::pub;

// A failed boot is reported by the host itself (the server's one bootstrap line on standard error),
// so the bootstrapper's own lines about it go to the log's sinks only.
KernelBootstrapper::KernelBootstrapper(HostManifest manifest)
    : manifest_(std::move(manifest)),
      logger_(manifest_.identity.loggerSubsystem, "bootstrap", platform::log::Logger::Echo::none) {}

std::shared_ptr<kernel_core::KernelCoreContainer> KernelBootstrapper::kernel() const {
  if (const auto* ready = std::get_if<Ready>(&state_)) return ready->kernel;
  return nullptr;
}

void KernelBootstrapper::setState(State state) {
  state_ = std::move(state);
  // The loop walks a copy, so an observer may register another one during the call; the newcomer
  // first hears the next state.
  const auto observers = observers_;
  for (const auto& observer : observers) observer(state_);
}

platform::async::Task<void> KernelBootstrapper::boot() {
  // Nothing suspends between this test and the change to Booting, so a second boot on the same
  // actor returns at once.
  if (std::holds_alternative<Ready>(state_) || std::holds_alternative<Booting>(state_)) co_return;
  setState(Booting{});

  BootstrapEnvironment::raiseOpenFileLimit(10240);

  auto dataRoot = manifest_.storage.dataRootOverride();
  if (!dataRoot) dataRoot = provider_storage::DefaultStorageProvider::defaultDataRootDirectory();
  const auto required = BootstrapEnvironment::minimumFreeDiskBytes();
  const auto available = BootstrapEnvironment::availableCapacity(*dataRoot);
  // An unknown capacity or a requirement of zero does not block the boot. With 500 bytes required,
  // 500 available pass and 499 fail.
  if (available && required >= 1 && *available < required) {
    const auto detail = "Volume available capacity " + std::to_string(*available) + " bytes is below the required " +
                        std::to_string(required) + " bytes.";
    logger_.error("Boot blocked: insufficient disk space");
    setState(Failed{BootstrapFailureReport(BootstrapFailureKind::insufficientDiskSpace(*available, required),
                                           std::nullopt, std::nullopt, detail)});
    co_return;
  }

  std::exception_ptr failure;
  std::shared_ptr<kernel_core::KernelCoreContainer> kernel;
  try {
    // The manifest is copied into the assembler, so the member stays whole for a retry.
    kernel = co_await KernelAssembler::assemble(manifest_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The report reuses the disk figures measured before the assembly.
    auto report = BootstrapFailureClassifier::report(BootstrapFailureClassifier::context(failure),
                                                     BootstrapEnvironment::spaceVerdict(available, required));
    logger_.error("Boot failed: ", pub(report.technicalDetail()));
    setState(Failed{std::move(report)});
    co_return;
  }
  setState(Ready{std::move(kernel)});
}

platform::async::Task<void> KernelBootstrapper::retry() {
  if (std::holds_alternative<Failed>(state_)) co_await boot();
}

platform::async::Task<void> KernelBootstrapper::shutdown() {
  // This local reference keeps the kernel alive across the await, whatever happens to the state
  // meanwhile.
  if (auto kernel = this->kernel()) {
    // Cancelled before the plugins stop, so entries they remove do not make the root view rebuild
    // its activity bar.
    KernelAssembler::cancelRootViewObservers(*kernel);
    try {
      co_await kernel->stopPluginsAsync(kernel_core::KernelLifecycleTimeout::standard);
    } catch (...) {
    }
  }
  setState(Idle{});
}

}  // namespace kivo::kivo_factory
