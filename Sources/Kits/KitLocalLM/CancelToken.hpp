#pragma once

#include <atomic>
#include <memory>

namespace kivo::kit_local_lm {

// A flag shared between a caller and a generation: once cancelled it stays cancelled. Copies share
// the flag; any thread may cancel or read it. A generation reads it before every token.
class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void cancel() const noexcept { flag_->store(true, std::memory_order_release); }
  bool isCancelled() const noexcept { return flag_->load(std::memory_order_acquire); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace kivo::kit_local_lm
