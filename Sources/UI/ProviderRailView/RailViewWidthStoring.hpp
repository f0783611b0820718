#pragma once

#include "KivoUICore/OwnerLengthFile.hpp"

namespace kivo::provider_rail_view {

// Remembers, per width owner, the ideal rail width the user last gave it.
using RailViewWidthStoring = ui_core::OwnerLengthStoring;
// All owners' rail widths in one binary property list at a place its creator chooses.
using FileRailViewWidthStore = ui_core::OwnerLengthFile;

}  // namespace kivo::provider_rail_view
