// kivo-desktop: the desktop application. The agent server's kernel and plugins (the same factories
// as kivo-acp) in a Qt host: the main window shows the loading screen while the kernel boots, the
// failure screen when it cannot, and then the workbench. SIGTERM, SIGINT and SIGHUP wind the kernel
// down as the server does and end the process with 0.

#include <QApplication>
#include <QRegularExpression>

#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>

#include "FactoryKivoACP/TerminationSignals.hpp"
#include "KivoUI/Foundation/ApplicationStrings.hpp"
#include "KivoUIQt/Clipboard.hpp"
#include "KivoUIQt/QtMainActor.hpp"
#include "Platform/Async/MainActor.hpp"
#include "Platform/Foundation/SharedLibrary.hpp"
#include "Platform/Keychain/GLibOutput.hpp"
#include "Platform/Paths/BackgroundWrites.hpp"
#include "kivo-desktop/BootStages.hpp"
#include "kivo-desktop/DesktopApplication.hpp"
#include "kivo-desktop/MainThreadWatch.hpp"
#include "kivo-desktop/SingleInstance.hpp"

int main(int argc, char** argv) {
  kivo::kivo_desktop::logBootStage("process started");
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) ::mallopt(M_ARENA_MAX, 2);
  // Each SQLite connection's page cache would take a block of 20 pages (87 KiB) at its first
  // transaction, written through at once, where the stores a launch opens mostly hold a few pages:
  // the caches take their pages one at a time instead. Before any connection exists, since SQLite
  // takes its configuration only then.
  (void)::sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  // Before any other thread exists, so that every thread keeps the termination signals blocked.
  kivo::factory_kivo_acp::TerminationSignals::install();
  std::signal(SIGPIPE, SIG_IGN);
  // Settings and state files are written and flushed to disk on a thread of their own: the main
  // thread, which changes most of them, never waits for the disk.
  const kivo::platform::paths::BackgroundWriter writes;
  // Before the toolkit and the session bus start GLib's threads, after which GLib keeps its output
  // where it is (and says so on standard error when the keychain first asks it to move it). Without
  // GLib there is nothing to move; the keychain says so when it is first used.
  try {
    kivo::platform::keychain::sendGLibOutputToStandardError();
  } catch (const kivo::platform::foundation::SharedLibraryError&) {
  }

  // fontconfig's configuration (its files parsed and its caches mapped, several milliseconds) is
  // loaded on a thread of its own while the toolkit starts, so that the font database finds it made
  // at the loading screen's first text. Should the toolkit ask first, it loads one of its own and
  // fontconfig keeps whichever was made first: nothing waits for the thread.
  std::thread([] { (void)::FcInit(); }).detach();

  // Before the application object, so that the accessibility bridge registers under this name.
  QApplication::setApplicationName(QStringLiteral("Kivo"));
  QApplication::setDesktopFileName(QStringLiteral("kivo-desktop"));
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  kivo::kivo_desktop::logBootStage("application object made");
  kivo::ui_qt::ScopedQtMainActor main;
  // Only when asked for (KIVO_MAIN_THREAD_WATCH): every wait of the main thread outside its loop.
  const auto watch = kivo::kivo_desktop::MainThreadWatch::startIfAsked();
  // Every copy of the views reaches the desktop's clipboard, which other programs paste from.
  const kivo::ui_qt::ScopedSystemClipboard clipboard;
  // Views show the texts of the keys they are given from the application's string table.
  kivo::kivo_ui::installApplicationStringTable();

  // A later launch hands its URLs and paths (or an activate) to the running instance and ends here.
  // A path is handed on absolute: the running instance has a working directory of its own.
  QStringList urls = QApplication::arguments();
  urls.removeFirst();
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  for (QString& argument : urls)
    if (!argument.isEmpty() && !argument.startsWith(QLatin1Char('/')) && !scheme.match(argument).hasMatch())
      argument = QString::fromStdString(std::filesystem::absolute(argument.toStdString()).lexically_normal().string());
  std::unique_ptr<kivo::kivo_desktop::SingleInstance> instance;
  if (kivo::kivo_desktop::SingleInstance::claim(urls, instance) == kivo::kivo_desktop::SingleInstance::Role::handedOver) {
    std::fflush(nullptr);
    std::_Exit(0);
  }

  kivo::kivo_desktop::logBootStage("single instance claimed");
  // One main window unless KIVO_DESKTOP_WINDOW_GROUP=1 asks for a window group of them.
  const char* windowGroup = std::getenv("KIVO_DESKTOP_WINDOW_GROUP");
  kivo::kivo_desktop::DesktopApplication desktop(windowGroup && std::string_view(windowGroup) == "1"
                                                     ? kivo::kivo_desktop::HostMainWindowScene::windowGroup
                                                     : kivo::kivo_desktop::HostMainWindowScene::singleWindow);
  desktop.setInstance(std::move(instance));
  kivo::kivo_desktop::logBootStage("desktop application made");
  kivo::factory_kivo_acp::TerminationSignals::setHandler([&desktop](int signalNumber) {
    kivo::platform::async::MainActor::post([&desktop, signalNumber] {
      desktop.terminate(signalNumber == SIGTERM ? "SIGTERM" : signalNumber == SIGINT ? "SIGINT" : "SIGHUP");
    });
  });
  desktop.launch(urls);
  const int status = QApplication::exec();
  // What was changed up to the end is on disk before the process goes, unless the disk is stuck.
  kivo::platform::paths::finishBackgroundWrites(kivo::kivo_desktop::DesktopApplication::writesAtExitLimit);
  // Worker threads of the kernel may still be parked: end without running static destructors.
  std::fflush(nullptr);
  std::_Exit(status);
}
