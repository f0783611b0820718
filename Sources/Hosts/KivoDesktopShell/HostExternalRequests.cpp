/*
 * Queues parsed URL requests and passes them to the handler as soon as the bootstrapper has a
 * kernel. Both a new request and the Ready state lead to flush, so requests from before and after
 * the boot take the same path.
 */
#include "KivoDesktopShell/HostExternalRequests.hpp"

#include <utility>

#include "KivoFactory/KernelBootstrapper.hpp"

namespace kivo::kivo_desktop {

std::shared_ptr<HostExternalRequests> HostExternalRequests::make(
    std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper, Handler handler) {
  auto requests = std::shared_ptr<HostExternalRequests>(new HostExternalRequests);
  requests->bootstrapper_ = std::move(bootstrapper);
  requests->handler_ = std::move(handler);
  // This object owns the bootstrapper, so a strong reference in its observer could form a cycle.
  std::weak_ptr<HostExternalRequests> weak = requests;
  requests->bootstrapper_->observeState([weak](const kivo_factory::KernelBootstrapper::State& state) {
    if (!std::holds_alternative<kivo_factory::KernelBootstrapper::Ready>(state)) return;
    if (const auto self = weak.lock()) self->flush();
  });
  return requests;
}

bool HostExternalRequests::receive(std::string_view url) {
  auto request = parseDesktopURL(url);
  if (!request) return false;
  receive(std::move(*request));
  return true;
}

void HostExternalRequests::receive(DesktopURLRequest request) {
  pending_.push_back(std::move(request));
  flush();
}

void HostExternalRequests::flush() {
  const auto kernel = bootstrapper_->kernel();
  // Without a kernel the queue is left untouched for a later flush.
  if (!kernel) return;
  // The handler may receive more: take the queue first.
  auto queue = std::exchange(pending_, {});
  for (const auto& request : queue)
    if (handler_) handler_(*kernel, request);
}

}  // namespace kivo::kivo_desktop
