#pragma once

#include "KivoUICore/SavePanel.hpp"
#include "KivoUICore/ViewImageRenderer.hpp"

namespace kivo::ui_qt {

// The save panel through QFileDialog: application-modal, asking before it replaces a file, the
// name field preset and only the request's file types offered. The panel opens without blocking
// Qt's loop; the waiting task resumes when it closes. Without a QApplication (dialogs are widgets)
// nothing can be chosen.
class QtSavePanel final : public ui_core::SavePanel {
 public:
  platform::async::Task<std::optional<std::filesystem::path>> choose(ui_core::SavePanelRequest request) override;
};

// Pictures of views through the offscreen renderer: laid out with Qt's text engine at the width
// given and the height the view wants, painted as a window paints them; PNG through libpng.
class QtViewImageRenderer final : public ui_core::ViewImageRenderer {
 public:
  std::shared_ptr<const ui_core::ImageBitmap> render(const ui_core::AnyView& view,
                                                     const ui_core::EnvironmentValues& environment, double width,
                                                     double scale) override;
  std::optional<std::vector<std::uint8_t>> encodePNG(const ui_core::ImageBitmap& bitmap) const override;
};

// Installs the two above where nothing else is installed yet (a window of this back end does it
// when it is made, so a host that shows windows offers both).
void installSaveServices();

}  // namespace kivo::ui_qt
