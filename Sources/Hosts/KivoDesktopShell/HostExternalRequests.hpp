#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string_view>

#include "KivoDesktopShell/DesktopURLRequest.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}
namespace kivo::kivo_factory {
class KernelBootstrapper;
}

namespace kivo::kivo_desktop {

// The kivo:// URLs the application is opened with (at launch or handed over by a second launch):
// each is parsed strictly, refused ones are dropped, and the others wait until the kernel is ready
// and then go to the handler in the order they came. Main actor.
class HostExternalRequests : public std::enable_shared_from_this<HostExternalRequests> {
 public:
  using Handler = std::function<void(kernel_core::KernelCoreContainer&, const DesktopURLRequest&)>;

  static std::shared_ptr<HostExternalRequests> make(std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper,
                                                    Handler handler);

  // False when the URL is not a request the application takes.
  bool receive(std::string_view url);
  // A request already checked (a folder opened as a file).
  void receive(DesktopURLRequest request);
  std::size_t pendingCount() const { return pending_.size(); }

 private:
  void flush();

  std::shared_ptr<kivo_factory::KernelBootstrapper> bootstrapper_;
  Handler handler_;
  std::deque<DesktopURLRequest> pending_;
};

}  // namespace kivo::kivo_desktop
