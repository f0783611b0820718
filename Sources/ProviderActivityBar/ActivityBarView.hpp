#pragma once

#include "KivoUICore/BoundView.hpp"

namespace kivo::provider_activity_bar {

class DefaultActivityBarProviding;

// The activity bar's view as makeActivityBarView() hands it out; the view library draws it from
// the bar's entries.
using ActivityBarView = ui_core::BoundView<DefaultActivityBarProviding>;

}  // namespace kivo::provider_activity_bar
