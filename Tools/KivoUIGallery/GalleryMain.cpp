// kivo-ui-gallery SCENE OUT.png [--dark] [--size WIDTHxHEIGHT] [--scale FACTOR]
// kivo-ui-gallery SCENE --window [--dark] [--size WIDTHxHEIGHT]
// Renders one of the view back end's showcase scenes to a PNG, without a display, or shows it in a
// window (with its popups) until the window is closed.

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "KivoUIQt/Clipboard.hpp"
#include "KivoUIGallery/Gallery.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQt/QtMainActor.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/ManualExecutor.hpp"

int main(int argc, char** argv) {
  using namespace kivo;
  bool window = false;
  for (int i = 1; i < argc; ++i) window = window || std::string(argv[i]) == "--window";
  if (!window && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt's menus are widgets: a window's menus need the widgets' application, which a picture does
  // without (it starts faster).
  const std::unique_ptr<QGuiApplication> application(window ? new QApplication(argc, argv) : new QGuiApplication(argc, argv));
  QGuiApplication& app = *application;
  const QStringList args = app.arguments();
  auto usage = [] {
    std::string names;
    for (const auto& name : ui_qt::gallerySceneNames()) names += " " + name;
    std::fprintf(stderr,
                 "usage: kivo-ui-gallery SCENE OUT.png [--dark] [--size WIDTHxHEIGHT] [--scale FACTOR]\n"
                 "       kivo-ui-gallery SCENE --window [--dark] [--size WIDTHxHEIGHT]\nscenes:%s\n",
                 names.c_str());
    return 2;
  };
  if (args.size() < 3) return usage();
  ui_qt::RenderOptions options;
  ui_core::Size size{900, 600};
  for (qsizetype i = window ? 2 : 3; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--window") && window) {
      continue;
    } else if (arg == QLatin1String("--dark")) {
      options.colorScheme = ui_core::ColorScheme::dark;
    } else if (arg == QLatin1String("--size") && i + 1 < args.size()) {
      const QStringList parts = args[++i].split(QLatin1Char('x'));
      bool okWidth = false, okHeight = false;
      if (parts.size() == 2) size = {parts[0].toDouble(&okWidth), parts[1].toDouble(&okHeight)};
      if (!okWidth || !okHeight || size.width <= 0 || size.height <= 0 || size.width > 16384 || size.height > 16384) return usage();
    } else if (arg == QLatin1String("--scale") && i + 1 < args.size()) {
      bool ok = false;
      options.scale = args[++i].toDouble(&ok);
      if (!ok || options.scale <= 0 || options.scale > 8) return usage();
    } else {
      return usage();
    }
  }
  if (window) {
    // The main actor is Qt's loop: work hopped to it runs in the GUI thread and repaints the window.
    ui_qt::ScopedQtMainActor main;
    const ui_qt::ScopedSystemClipboard clipboard;
    const auto scene = ui_qt::galleryScene(args[1].toStdString(), options.colorScheme);
    if (!scene) return usage();
    ui_core::EnvironmentValues environment;
    environment.colorScheme = options.colorScheme;
    ui_qt::ViewWindow view(*scene, environment);
    view.setTitle(QStringLiteral("Kivo gallery"));
    view.resize(int(size.width), int(size.height));
    view.show();
    return app.exec();
  }
  // One frame, no event loop: a manual executor serves as the main actor the view graph runs on.
  platform::async::ScopedMainActor main;
  const auto scene = ui_qt::galleryScene(args[1].toStdString(), options.colorScheme);
  if (!scene) return usage();
  options.prepareEditing = ui_qt::galleryEditing(args[1].toStdString());
  if (!ui_qt::renderViewToPNG(*scene, size, args[2].toStdString(), options)) {
    std::fprintf(stderr, "kivo-ui-gallery: could not write %s\n", qPrintable(args[2]));
    return 1;
  }
  return 0;
}
