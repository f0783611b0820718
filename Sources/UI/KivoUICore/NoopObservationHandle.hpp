#pragma once

#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::ui_core {

// The handle a contract's default observe() hands back when the service keeps no observers: its
// callback is never called, and cancel() only marks it.
class NoopObservationHandle final : public platform::observation::ObservationHandle {
 public:
  void cancel() override { cancelled_ = true; }
  bool isCancelled() const override { return cancelled_; }

 private:
  bool cancelled_ = false;
};

}  // namespace kivo::ui_core
