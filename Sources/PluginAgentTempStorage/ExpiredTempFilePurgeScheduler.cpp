#include "PluginAgentTempStorage/ExpiredTempFilePurgeScheduler.hpp"

#include <exception>

#include "Platform/Async/Cancellation.hpp"
#include "Platform/Async/Sleep.hpp"

namespace kivo::plugin_agent_temp_storage {

namespace async = platform::async;

ExpiredTempFilePurgeScheduler::ExpiredTempFilePurgeScheduler(std::chrono::seconds interval, Purge purge)
    : interval_(interval), purge_(std::move(purge)) {}

async::Task<void> ExpiredTempFilePurgeScheduler::loop(std::chrono::seconds interval, Purge purge) {
  for (;;) {
    try {
      auto pass = purge();
      co_await std::move(pass);
    } catch (...) {
      if (async::isCancellationError(std::current_exception())) co_return;
    }
    if (async::isCancelled()) co_return;
    try {
      co_await async::sleepFor(interval);
    } catch (...) {
    }
    if (async::isCancelled()) co_return;
  }
}

void ExpiredTempFilePurgeScheduler::start() {
  stop();
  task_ = async::spawn(loop(interval_, purge_));
  running_ = true;
}

void ExpiredTempFilePurgeScheduler::stop() {
  if (!running_) return;
  task_.cancel();
  task_ = {};
  running_ = false;
}

}  // namespace kivo::plugin_agent_temp_storage
