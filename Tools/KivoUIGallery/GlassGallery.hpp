#pragma once

#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Paint.hpp"

namespace kivo::ui_qt {

// The gallery's "glassviews" scene: glass cards, badges, selection cards, key-value rows, a glass
// row and the status-bar popover scaffold over a busy backdrop that the materials blur, with a
// hover container whose popover the window tests open.
ui_core::AnyView glassGalleryScene(ui_core::ColorScheme scheme);
// The gallery's "settings" scene: a settings window of a sidebar (header, items, an open group)
// beside a plugin settings page of scaffold and platform-coloured rows, sections and providers.
ui_core::AnyView settingsGalleryScene(ui_core::ColorScheme scheme);

}  // namespace kivo::ui_qt
