// The toolbar in a real window under a private X server, driven by the X server's own pointer
// (xdotool): a press-drag on its empty space moves the window and a double click maximises it.
// No window manager runs here, so the window manager's move is refused and the window follows the
// pointer itself, and maximising is the window's requested state (no one resizes it).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <functional>
#include <memory>

#include "../KivoUIQtTests/PrivateDisplay.hpp"
#include "KivoUIQt/QtMainActor.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "ProviderToolbar/DefaultToolbarProviding.hpp"

namespace {

using namespace kivo;

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new ui_qt::testing::PrivateDisplay);

bool serveUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void serveFor(int milliseconds) {
  serveUntil([] { return false; }, milliseconds);
}

void xdotool(const QStringList& arguments) {
  QProcess tool;
  tool.start("/usr/bin/xdotool", arguments);
  ASSERT_TRUE(tool.waitForFinished(5000));
  serveFor(150);
}

TEST(ToolbarWindow, APressDragOnTheEmptyBarMovesTheWindowAndADoubleClickMaximisesIt) {
  ui_qt::ScopedQtMainActor mainActor;
  auto toolbar = std::make_shared<provider_toolbar::DefaultToolbarProviding>(provider_toolbar::allToolbarItemCategorySet());
  provider_toolbar::ToolbarItem lead;
  lead.id = "lead";
  lead.placement = provider_toolbar::ToolbarPlacement::leading;
  lead.category = provider_toolbar::ToolbarItemCategory::chat;
  lead.makeView = [] { return ui_core::Text("Leading").accessibilityIdentifier("lead"); };
  toolbar->setToolbarItems({lead});
  ui_qt::ViewWindow window(toolbar->makeToolbarView());
  window.setGeometry(100, 100, 600, 44);
  window.show();
  ASSERT_TRUE(serveUntil([&] { return window.isExposed(); }));
  serveFor(200);
  // The window manager's frame holds the window's buttons: the bar keeps no room for them.
  ASSERT_TRUE(window.graph().findByIdentifier("lead"));
  EXPECT_EQ(window.graph().findByIdentifier("lead")->frame().x, 8);
  const QPoint before = window.position();
  const QPoint start = window.mapToGlobal(QPoint(300, 22));

  xdotool({"mousemove", QString::number(start.x()), QString::number(start.y())});
  xdotool({"mousedown", "1"});
  xdotool({"mousemove", QString::number(start.x() + 40), QString::number(start.y() + 30)});
  xdotool({"mousemove", QString::number(start.x() + 80), QString::number(start.y() + 60)});
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(serveUntil([&] { return window.position() != before; })) << "the window did not move";
  EXPECT_EQ(window.position(), before + QPoint(80, 60));
  EXPECT_FALSE(window.windowStates().testFlag(Qt::WindowMaximized));

  const QPoint on = window.mapToGlobal(QPoint(300, 22));
  xdotool({"mousemove", QString::number(on.x()), QString::number(on.y())});
  xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_TRUE(serveUntil([&] { return window.windowStates().testFlag(Qt::WindowMaximized); })) << "not maximised";
  xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  EXPECT_TRUE(serveUntil([&] { return !window.windowStates().testFlag(Qt::WindowMaximized); })) << "not given its size back";
}

}  // namespace
