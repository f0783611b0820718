/*
 * Asks the user where to save a file through Qt's file dialog, and turns a view into an RGBA
 * bitmap and a bitmap into PNG data. The dialog is awaited as a coroutine, so the event loop keeps
 * running until the user answers. A picture is made in two passes: the view is first measured at
 * the wanted width to find its height, then painted offscreen at that size. Failures come back as
 * an empty optional or a null pointer. The services are reached through the core's install points,
 * which are filled only where still empty.
 */
#include "KivoUIQt/SavePanel.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QStandardPaths>
#include <QStringList>
#include <cmath>
#include <cstring>

#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "Platform/Async/Continuation.hpp"

namespace kivo::ui_qt {

using Destination = std::optional<std::filesystem::path>;

namespace {

// Where a new file is offered first: the user's pictures folder where it exists (for the pictures
// the views save), else the home folder; never the folder the program was started in.
QString startingFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures;
  return QDir::homePath();
}

}  // namespace

platform::async::Task<Destination> QtSavePanel::choose(ui_core::SavePanelRequest request) {
  // File dialogs are widgets, so a QGuiApplication alone is not enough; the result is then the
  // same empty one as for a cancelled dialog.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) co_return std::nullopt;
  co_return co_await platform::async::withContinuation<Destination>(
      [&request](platform::async::Continuation<Destination> done) {
        auto* dialog = new QFileDialog;
        // The dialog has no parent to own it, so it deletes itself once closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        QStringList patterns;
        for (const auto& extension : request.allowedExtensions)
          patterns << QStringLiteral("*.") + QString::fromStdString(extension);
        if (!patterns.isEmpty()) {
          // With the extensions png and jpg the filter reads "PNG (*.png *.jpg)": the first one
          // also serves as the title.
          dialog->setNameFilter(patterns.join(' ')
                                    .prepend(QString::fromStdString(request.allowedExtensions.front()).toUpper() + " (")
                                    .append(')'));
          dialog->setDefaultSuffix(QString::fromStdString(request.allowedExtensions.front()));
        }
        const QString folder = startingFolder();
        dialog->setDirectory(folder);
        dialog->selectFile(QDir(folder).filePath(QString::fromStdString(request.fileName)));
        // Emitted on accepting and on cancelling alike, so the awaiting coroutine is resumed
        // either way.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
          const QStringList files = dialog->selectedFiles();
          if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
            done.resume(Destination(std::filesystem::path(files.first().toStdString())));
          else
            done.resume(Destination());
        });
        // Returns at once, unlike exec(), which would spin a nested event loop here.
        dialog->open();
      });
}

std::shared_ptr<const ui_core::ImageBitmap> QtViewImageRenderer::render(const ui_core::AnyView& view,
                                                                        const ui_core::EnvironmentValues& environment,
                                                                        double width, double scale) {
  // Written as negated comparisons so that NaN is refused along with zero and negative values.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !(width > 0) || !(scale > 0)) return nullptr;
  // Offscreen rendering knows only the colour scheme of the environment: measure with the same.
  ui_core::EnvironmentValues measured;
  measured.colorScheme = environment.colorScheme;
  const ui_core::Size fitting = fittingSize(view, measured, {width, 1e6});
  const double height = std::ceil(fitting.height);
  // QImage holds at most 2 GiB: a picture past that is not drawn (and the caller says so).
  const double bytes = std::ceil(width * scale) * std::ceil(height * scale) * 4;
  // Width 10000 and height 14000 at scale 2 need 20000 * 28000 * 4 = 2.24e9 bytes and are refused.
  // A height of 1e6 means the view took all the height it was offered.
  if (!(height >= 1) || height >= 1e6 || bytes >= 2147483647.0) return nullptr;
  const QImage painted = renderView(view, {width, height}, {.scale = scale, .colorScheme = environment.colorScheme});
  // Gives the byte order the bitmap keeps; a null painting stays null, so the one check below
  // covers both steps.
  const QImage image = painted.convertToFormat(QImage::Format_RGBA8888);
  if (image.isNull()) return nullptr;
  auto bitmap = std::make_shared<ui_core::ImageBitmap>();
  bitmap->width = std::size_t(image.width());
  bitmap->height = std::size_t(image.height());
  bitmap->rgba.resize(bitmap->width * bitmap->height * 4);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(bitmap->rgba.data() + std::size_t(y) * bitmap->width * 4, image.constScanLine(y), bitmap->width * 4);
  return bitmap;
}

std::optional<std::vector<std::uint8_t>> QtViewImageRenderer::encodePNG(const ui_core::ImageBitmap& bitmap) const {
  // The image below reads straight from this buffer without copying it, so the size must match
  // exactly.
  if (bitmap.width == 0 || bitmap.height == 0 || bitmap.rgba.size() != bitmap.width * bitmap.height * 4)
    return std::nullopt;
  const QImage image(bitmap.rgba.data(), int(bitmap.width), int(bitmap.height), int(bitmap.width * 4),
                     QImage::Format_RGBA8888);
  return ui_qt::encodePNG(image);
}

void installSaveServices() {
  if (!ui_core::SavePanel::installed()) ui_core::SavePanel::install(std::make_shared<QtSavePanel>());
  if (!ui_core::ViewImageRenderer::installed())
    ui_core::ViewImageRenderer::install(std::make_shared<QtViewImageRenderer>());
}

}  // namespace kivo::ui_qt
