// The tool manager's settings page in a window on a private X server, as a screen reader reads it
// through AT-SPI: the symbol-only refresh button by its name, the mode switch's segments, and the
// execution log's rows with the failed call's text.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <cstdlib>
#include <functional>

#include "../KivoUIQtTests/PrivateDisplay.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "PluginToolManager/ToolManagerSettingsView.hpp"
#include "ToolManagerPageFixture.hpp"

namespace kivo::plugin_tool_manager {
namespace {

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new ui_qt::testing::PrivateDisplay);

bool serveUntil(platform::async::ScopedMainActor& main, const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 20000) return false;  // a guard, not a timing
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    main.runUntilIdle();
  }
  return true;
}

TEST(ToolManagerWindow, AScreenReaderFindsTheControlsAndTheLogRows) {
  setenv("TZ", "UTC", 1);
  setenv("LC_TIME", "en_US.UTF-8", 1);
  platform::async::ScopedMainActor main;
  kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
  testing::ToolManagerPageFixture fixture(main);
  auto model = fixture.model();
  model->selectMode(ToolManagerViewModel::Mode::executionLog);
  ui_qt::ViewWindow window(ui_core::AnyView(ToolManagerSettingsView{model}));
  window.setTitle("Tools");
  window.resize(1000, 620);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed() && model->records().size() == 3; }));
  window.refresh();
  QProcess reader;
  reader.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoUIQtTests/atspi-tree.py"), QGuiApplication::applicationName()});
  ASSERT_TRUE(serveUntil(main, [&] { return reader.state() == QProcess::NotRunning; })) << "the AT-SPI reader did not finish";
  const QString tree = QString::fromUtf8(reader.readAllStandardOutput());
  ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString() << tree.toStdString();
  const QStringList lines = tree.split('\n');
  // The symbol-only refresh button carries the page's name for it.
  EXPECT_TRUE(lines.contains("push button|Refresh")) << tree.toStdString();
  for (const char* segment : {"Tools", "Execution Log", "Usage Statistics"})
    EXPECT_TRUE(lines.contains(QString("push button|%1").arg(segment))) << segment << "\n" << tree.toStdString();
  // Each row is one pressable element read as its status, title, time (a narrow space before the
  // day period) and preview.
  EXPECT_TRUE(lines.contains(QString::fromUtf8(
      "push button|Failed, run_command, Jun 19, 2026, 12:05\u202FPM, Command failed with exit code 2: make: *** No rule to make target '测试'.")))
      << tree.toStdString();
  EXPECT_TRUE(lines.contains(QString::fromUtf8("push button|Success, بحث الملفات, Jun 19, 2026, 11:55\u202FAM, glob"))) << tree.toStdString();
  EXPECT_TRUE(lines.contains(QString::fromUtf8("label|{\"command\":\"make 测试\"}"))) << "the arguments are read as stored";
}

}  // namespace
}  // namespace kivo::plugin_tool_manager
