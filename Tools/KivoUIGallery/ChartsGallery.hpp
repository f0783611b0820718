#pragma once

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_core {
class ViewGraph;
}

namespace kivo::ui_qt {

// The gallery's "charts" scene from fixed data: a fitted line chart with area, ticks and guides
// (hovered, so its read-out shows), a 5 000-point series downsampled to 120, a scrolling chart,
// an empty, a one-point and a gappy chart (NaN and infinity), the bar chart with a right-to-left
// title, proportion bars, sparklines and the heat map in English and Japanese; under the built-in
// theme made for the scheme.
ui_core::AnyView chartsGalleryScene(ui_core::ColorScheme scheme);
// Puts the pointer over the first chart of the scene.
void hoverChartsScene(ui_core::ViewGraph& graph);

}  // namespace kivo::ui_qt
