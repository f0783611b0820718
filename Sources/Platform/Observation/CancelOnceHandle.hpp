#pragma once

#include <functional>
#include <utility>

namespace kivo::platform::observation {

// An observation handle of any handle interface `Handle` (one with a virtual `cancel()`) that runs
// its cancel action on the first cancel() only. Releasing it runs nothing. Main actor only.
template <class Handle>
class CancelOnceHandle final : public Handle {
 public:
  explicit CancelOnceHandle(std::function<void()> cancelAction) : cancelAction_(std::move(cancelAction)) {}

  void cancel() override {
    if (isCancelled_) return;
    isCancelled_ = true;
    if (cancelAction_) cancelAction_();
  }
  bool isCancelled() const noexcept { return isCancelled_; }

 private:
  std::function<void()> cancelAction_;
  bool isCancelled_ = false;
};

}  // namespace kivo::platform::observation
