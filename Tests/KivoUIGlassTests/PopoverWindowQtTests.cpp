// The space-aware configurator in a real window under a private X server: the window it enters
// asks to stay above the others (read back with xprop), keeping its other settings.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <functional>

#include "../KivoUIQtTests/PrivateDisplay.hpp"
#include "KivoUI/Glass/HoverContainers.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/QtMainActor.hpp"
#include "KivoUIQt/ViewWindow.hpp"

namespace {

using namespace kivo;

// Shows content carrying the configurator in a real Qt window, then checks both the flags Qt holds
// and the state xprop reports; a window without the configurator is the contrast. Waiting goes
// through serveUntil, which keeps Qt's events moving while a condition is polled. GoogleTest owns
// the environment registered here, so the pointer must not be deleted.
[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new ui_qt::testing::PrivateDisplay);

// The condition is tried before the clock, so one that comes true during the last pass still
// counts.
bool serveUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Blocks for up to 5 s. If xprop cannot run, the result is an empty string, which contains no
// state.
QString windowState(const QWindow& window) {
  QProcess xprop;
  xprop.start("/usr/bin/xprop", {"-id", QString::number(window.winId()), "_NET_WM_STATE"});
  xprop.waitForFinished(5000);
  return QString::fromUtf8(xprop.readAllStandardOutput());
}

TEST(SpaceAwarePopoverWindow, TheWindowItEntersStaysAboveTheOthersAndKeepsItsOtherFlags) {
  ui_qt::ScopedQtMainActor mainActor;
  const ui_core::AnyView content =
      ui_core::Text("Detail").padding(12).background(ui_core::AnyView(kivo_ui::SpaceAwarePopoverWindowConfigurator{}));
  // The same content value enters a second, new window, so raising the window must work per window
  // and not once per content.
  for (int presentation = 0; presentation < 2; ++presentation) {
    SCOPED_TRACE(presentation);
    ui_qt::ViewWindow window(content);
    // Set before the content is refreshed, so the configurator has existing flags to preserve.
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.resize(200, 60);
    window.refresh();
    window.show();
    ASSERT_TRUE(serveUntil([&] { return window.isExposed(); }));
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.flags().testFlag(Qt::Tool) && window.flags().testFlag(Qt::FramelessWindowHint));
    QString state;
    EXPECT_TRUE(serveUntil([&] { return (state = windowState(window)).contains("_NET_WM_STATE_ABOVE"); })) << state.toStdString();
  }
  // Without the configurator a window asks for nothing of the kind.
  ui_qt::ViewWindow plain(ui_core::Text("Detail"));
  plain.resize(200, 60);
  plain.refresh();
  plain.show();
  ASSERT_TRUE(serveUntil([&] { return plain.isExposed(); }));
  EXPECT_FALSE(windowState(plain).contains("_NET_WM_STATE_ABOVE"));
}

}  // namespace
