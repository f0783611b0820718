// kivo-preview [--data-root DIR] [--theme ID] [--entry ID] [--size WIDTHxHEIGHT] [--reduce-motion]
//              [--terminal] [--screenshot OUT.png]
// Boots the agent server's kernel on a data root of its own (a fresh private folder unless one is
// given, so that a second run on the same folder restores what the first stored) and shows the
// workbench root window until it is closed, or renders one frame of it to a PNG and exits. With
// --terminal the bottom panel shows the Terminal tab running the user's shell.

#include <QApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "KivoUI/Foundation/ApplicationStrings.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/Clipboard.hpp"
#include "KivoUIQt/QtMainActor.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/Spawn.hpp"
#include "WorkbenchPreview/PreviewWorkbench.hpp"

namespace {

using namespace kivo;

struct Options {
  std::optional<std::string> dataRoot;
  std::optional<std::string> theme;
  std::optional<std::string> entry;
  std::optional<std::string> screenshot;
  ui_core::Size size{1200, 760};
  bool reduceMotion = false;
  bool terminal = false;
};

int usage() {
  std::fprintf(stderr,
               "usage: kivo-preview [--data-root DIR] [--theme ID] [--entry ID] [--size WIDTHxHEIGHT] "
               "[--reduce-motion] [--terminal] [--screenshot OUT.png]\n");
  return 2;
}

std::optional<Options> parse(const QStringList& args) {
  Options options;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--reduce-motion")) {
      options.reduceMotion = true;
      continue;
    }
    if (arg == QLatin1String("--terminal")) {
      options.terminal = true;
      continue;
    }
    const bool hasValue = i + 1 < args.size();
    if (!hasValue) return std::nullopt;
    const std::string value = args[++i].toStdString();
    if (arg == QLatin1String("--data-root")) {
      options.dataRoot = value;
    } else if (arg == QLatin1String("--theme")) {
      options.theme = value;
    } else if (arg == QLatin1String("--entry")) {
      options.entry = value;
    } else if (arg == QLatin1String("--screenshot")) {
      options.screenshot = value;
    } else if (arg == QLatin1String("--size")) {
      const QStringList parts = QString::fromStdString(value).split(QLatin1Char('x'));
      bool okWidth = false, okHeight = false;
      if (parts.size() == 2) options.size = {parts[0].toDouble(&okWidth), parts[1].toDouble(&okHeight)};
      if (!okWidth || !okHeight || options.size.width < 1 || options.size.height < 1 || options.size.width > 16384 ||
          options.size.height > 16384)
        return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Refreshes the window until its views have nothing left to evaluate (at most a few rounds).
void settle(ui_qt::ViewWindow& window) {
  for (int round = 0; round < 8; ++round) {
    QCoreApplication::processEvents();
    window.refresh();
    if (!window.graph().needsUpdate()) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool offscreen = false;
  for (int i = 1; i < argc; ++i) offscreen = offscreen || std::string(argv[i]) == "--screenshot";
  if (offscreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto options = parse(app.arguments());
  if (!options) return usage();

  workbench_preview::PreviewWorkbench::useDataRoot(
      options->dataRoot ? std::filesystem::path(*options->dataRoot) : workbench_preview::PreviewWorkbench::makeFreshDataRoot());

  ui_qt::ScopedQtMainActor main;
  const ui_qt::ScopedSystemClipboard clipboard;
  kivo_ui::installApplicationStringTable();
  std::shared_ptr<workbench_preview::PreviewWorkbench> workbench;
  std::unique_ptr<ui_qt::ViewWindow> window;
  int status = 0;
  auto start = [&]() -> platform::async::Task<void> {
    try {
      const workbench_preview::PreviewWorkbench::BootOptions bootOptions{.terminalPanel = options->terminal};
      workbench = co_await workbench_preview::PreviewWorkbench::boot(bootOptions);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "kivo-preview: %s\n", error.what());
      status = 1;
      app.quit();
      co_return;
    }
    workbench->activate(options->entry.value_or(workbench_preview::PreviewWorkbench::workbenchEntry));
    if (options->theme && !workbench->selectTheme(*options->theme))
      std::fprintf(stderr, "kivo-preview: no theme %s\n", options->theme->c_str());
    // A picture shows the settled frame: no appear or hover animations under way.
    ui_core::EnvironmentValues environment;
    environment.motionPreference.disableAnimations = options->screenshot.has_value() || options->reduceMotion;
    environment.systemReduceMotion = options->reduceMotion;
    window = std::make_unique<ui_qt::ViewWindow>(workbench->rootView(), environment);
    // The picture is the same on every run: its clock stands still, as offscreen rendering's does.
    if (options->screenshot) window->graph().setClock(std::make_shared<ui_core::ManualAnimationClock>());
    window->setTitle(QStringLiteral("Kivo"));
    window->resize(int(options->size.width), int(options->size.height));
    window->show();
    if (options->screenshot) {
      // The frame once the views' appear actions and what they changed have been drawn.
      settle(*window);
      if (!window->frame().save(QString::fromStdString(*options->screenshot), "PNG")) {
        std::fprintf(stderr, "kivo-preview: could not write %s\n", options->screenshot->c_str());
        status = 1;
      }
      window.reset();
      co_await workbench->shutdown();
      app.quit();
    }
  };
  platform::async::spawn(start());
  const int result = app.exec();
  const bool stopping = window != nullptr;
  window.reset();
  if (workbench && stopping) {
    // The plugins stop on the loop that is still installed as the main actor.
    bool stopped = false;
    auto stop = [&]() -> platform::async::Task<void> {
      co_await workbench->shutdown();
      stopped = true;
      app.quit();
    };
    platform::async::spawn(stop());
    if (!stopped) app.exec();
  }
  return status != 0 ? status : result;
}
