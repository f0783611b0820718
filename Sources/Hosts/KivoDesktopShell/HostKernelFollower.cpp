/*
 * Keeps one set of observations attached to whichever kernel is ready and tells the host when
 * something changes. A state change of the bootstrapper posts refresh() to the main actor, which
 * compares the ready kernel with the one followed last and swaps the subscriptions when they
 * differ. The posted callbacks hold the follower weakly, so those still pending do nothing once it
 * is gone.
 */
#include "KivoDesktopShell/HostKernelFollower.hpp"

#include <utility>
#include <variant>

#include "KernelCore/KernelCoreContainer.hpp"
#include "KivoDesktopShell/HostMenuBar.hpp"
#include "KivoDesktopShell/HostRootWindowView.hpp"
#include "Platform/Async/MainActor.hpp"
#include "ProviderCommand/CommandProviding.hpp"

namespace kivo::kivo_desktop {

std::shared_ptr<HostKernelFollower> HostKernelFollower::follow(std::shared_ptr<HostKernelState> kernel, Subscribe subscribe,
                                                               std::function<void()> changed) {
  auto follower = std::shared_ptr<HostKernelFollower>(new HostKernelFollower);
  follower->kernel_ = std::move(kernel);
  follower->subscribe_ = std::move(subscribe);
  follower->changed_ = std::move(changed);
  follower->weakSelf_ = follower;
  std::weak_ptr<HostKernelFollower> weak = follower;
  follower->kernel_->bootstrapper()->observeState([weak](const kivo_factory::KernelBootstrapper::State&) {
    platform::async::MainActor::post([weak] {
      if (const auto self = weak.lock()) self->refresh();
    });
  });
  return follower;
}

HostKernelFollower::~HostKernelFollower() { cancel(); }

void HostKernelFollower::cancel() {
  for (const auto& end : handles_)
    if (end) end();
  handles_.clear();
}

std::shared_ptr<kernel_core::KernelCoreContainer> HostKernelFollower::running() const {
  const auto* ready = std::get_if<kivo_factory::KernelBootstrapper::Ready>(&kernel_->state());
  return ready ? ready->kernel : nullptr;
}

void HostKernelFollower::refresh() {
  const auto kernel = running();
  // Compared by address: a repeated state with the same kernel keeps its handles, while going from
  // a kernel to none ends the old observations and starts no new ones.
  if (kernel.get() != followed_) {
    cancel();
    followed_ = kernel.get();
    if (kernel && subscribe_) {
      std::weak_ptr<HostKernelFollower> weak = weakSelf_;
      handles_ = subscribe_(*kernel, [weak] {
        platform::async::MainActor::post([weak] {
          if (const auto self = weak.lock(); self && self->changed_) self->changed_();
        });
      });
    }
  }
  if (changed_) changed_();
}

HostKernelFollower::Handles observeCommandGroups(kernel_core::KernelCoreContainer& kernel, const std::function<void()>& notify) {
  const auto commands = kernel.resolveProvider<provider_command::CommandProviding>();
  if (!commands) return {};
  // Each closure owns what it ends. The watch cannot be copied but std::function needs a copyable
  // target, hence the shared pointer; `mutable` lets reset() release it from inside the closure.
  return {[handle = commands->observe([notify](provider_command::CommandProvidingEvent) { notify(); })] { handle->cancel(); },
          [watch = std::make_shared<HostCommandStateWatch>(commands, notify)]() mutable { watch.reset(); }};
}

}  // namespace kivo::kivo_desktop
