#pragma once

#include "Platform/Observation/ObservationHandle.hpp"

namespace kivo::platform::observation {

// The handle a service hands back when it keeps no observers: its callback is never called, and
// cancel() only marks it.
class NoopObservationHandle final : public ObservationHandle {
 public:
  void cancel() override { cancelled_ = true; }
  bool isCancelled() const override { return cancelled_; }

 private:
  bool cancelled_ = false;
};

}  // namespace kivo::platform::observation
