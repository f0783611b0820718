#pragma once

#include <optional>
#include <string>

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_qt {

// The "controls" gallery scene: the design system's buttons in their six looks and two sizes,
// enabled and disabled, icon-only and full-width; icon buttons at rest, active, labelled and
// tinted; copy buttons idle and confirming; round icon buttons, one active; text, secure and compact fields and search bars with
// and without text; segmented controls; an activity bar with its active item; a tab bar scrolled to
// its selected tab (a window scrolls once the bar has appeared; a picture shows the first frame). Drawn under the default theme of the scheme,
// or the pack theme of that name (see contentGalleryPackThemes()), which it makes the active theme;
// none for an unknown pack theme.
std::optional<ui_core::AnyView> controlsGalleryScene(ui_core::ColorScheme scheme, const std::string& packTheme = {});
// The "panels" gallery scene: a toolbar strip with title chips, toggle rows (one with a CJK and
// right-to-left title), playback buttons with the seek slider, and a panel bar over panes whose
// split dividers the panes draw. Under the default or a pack theme, as the controls scene.
std::optional<ui_core::AnyView> panelsGalleryScene(ui_core::ColorScheme scheme, const std::string& packTheme = {});

}  // namespace kivo::ui_qt
