#pragma once

#include "KivoUICore/BoundView.hpp"

namespace kivo::provider_rail_view {

class DefaultRailViewProviding;

// The rail's view as makeRailView() hands it out; the view library draws the sections or the tab
// layout and sends didAppear through notify().
using RailView = ui_core::BoundView<DefaultRailViewProviding>;

}  // namespace kivo::provider_rail_view
