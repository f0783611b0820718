#pragma once

#include <functional>
#include <utility>

#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::platform::observation {

// A handle whose first cancel() marks it and then runs its cancel action; a later cancel(), also
// one from inside the action, does nothing. Releasing it runs nothing, so whether releasing ends
// the observation is up to what the action cancels. Main actor only.
class CancelOnceHandle final : public ObservationHandle {
 public:
  explicit CancelOnceHandle(std::function<void()> cancelAction) : cancelAction_(std::move(cancelAction)) {}

  void cancel() override {
    if (cancelled_) return;
    cancelled_ = true;
    if (cancelAction_) cancelAction_();
  }
  bool isCancelled() const override { return cancelled_; }

 private:
  std::function<void()> cancelAction_;
  bool cancelled_ = false;
};

}  // namespace kivo::platform::observation
