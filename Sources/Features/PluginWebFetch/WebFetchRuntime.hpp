#pragma once
// The fetcher the web_fetch tool uses, held on the main actor: the plugin's boot sets it and its
// shutdown clears it; the tool reads it after a hop to the main actor.
#include <memory>

#include "PluginWebFetch/WebFetchFetching.hpp"

namespace kivo::kernel_core {
class KernelCoreContainer;
}

namespace kivo::plugin_web_fetch {

struct WebFetchRuntime {
  WebFetchRuntime() = delete;

  static std::shared_ptr<const WebFetchFetching> fetcher();
  // Sets the fetcher over the kernel's network service; without one the fetcher stays as it was.
  static void configure(kernel_core::KernelCoreContainer& kernel);
  static void setFetcher(std::shared_ptr<const WebFetchFetching> fetcher);
  static void reset();
};

}  // namespace kivo::plugin_web_fetch
