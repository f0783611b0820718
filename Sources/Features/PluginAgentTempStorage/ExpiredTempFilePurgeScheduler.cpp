/*
 * Runs the purge function as a spawned repeating task, with running_ recording whether task_ holds
 * a loop to cancel.
 */
#include "PluginAgentTempStorage/ExpiredTempFilePurgeScheduler.hpp"

#include <exception>

#include "Platform/Async/Sleep.hpp"

namespace kivo::plugin_agent_temp_storage {

namespace async = platform::async;

ExpiredTempFilePurgeScheduler::ExpiredTempFilePurgeScheduler(std::chrono::seconds interval, Purge purge)
    : interval_(interval), purge_(std::move(purge)) {}

void ExpiredTempFilePurgeScheduler::start() {
  // Ends an earlier loop first, so calling start() twice leaves one loop, not two.
  stop();
  task_ = async::spawn(async::repeatEvery(interval_, purge_));
  running_ = true;
}

void ExpiredTempFilePurgeScheduler::stop() {
  if (!running_) return;
  task_.cancel();
  task_ = {};
  running_ = false;
}

}  // namespace kivo::plugin_agent_temp_storage
