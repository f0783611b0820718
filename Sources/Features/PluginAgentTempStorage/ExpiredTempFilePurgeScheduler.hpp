#pragma once
// Runs a purge at once and then every `interval` (on the main actor) until stopped. A purge that
// fails does not end the loop; stopping wakes a sleeping loop, which then ends without purging.
#include <chrono>
#include <functional>

#include "Platform/Async/Spawn.hpp"
#include "Platform/Async/Task.hpp"

namespace kivo::plugin_agent_temp_storage {

class ExpiredTempFilePurgeScheduler {
 public:
  using Purge = std::function<platform::async::Task<void>()>;

  ExpiredTempFilePurgeScheduler(std::chrono::seconds interval, Purge purge);

  // Replaces a running loop.
  void start();
  void stop();
  bool isRunning() const noexcept { return running_; }

 private:
  std::chrono::seconds interval_;
  Purge purge_;
  platform::async::TaskHandle<void> task_;
  bool running_ = false;
};

}  // namespace kivo::plugin_agent_temp_storage
