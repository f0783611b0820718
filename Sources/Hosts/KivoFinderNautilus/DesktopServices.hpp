#pragma once

#include "KivoFinder/FinderServices.hpp"

// The extension's services inside the file manager: GIO starts programs, opens URLs with the
// application registered for their scheme and moves items to the freedesktop Trash; the clipboard
// and the alerts are those of the GTK 4 the file manager runs on. The module links GLib only and
// asks the process for the few GTK functions it uses, so that it loads where no GTK is (a test
// program); there the clipboard does nothing and an alert is logged and counts as dismissed.
namespace kivo::kivo_finder_nautilus {

kivo_finder::FinderServices makeDesktopServices();

}  // namespace kivo::kivo_finder_nautilus
