#pragma once

#include <memory>

namespace kivo::provider_activity_bar {

class ActivityBarProviding;

// The activity bar's view as makeActivityBarView() hands it out: bound to its service, which it
// keeps alive; the view library draws it from the service's entries.
struct ActivityBarView {
  std::shared_ptr<ActivityBarProviding> provider;
};

}  // namespace kivo::provider_activity_bar
