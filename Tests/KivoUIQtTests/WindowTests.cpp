// The window under a private X server: it shows what offscreen rendering makes, and feeds clicks
// and wheel scrolls into the views.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWheelEvent>

#include <functional>

#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/Gallery.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PrivateDisplay.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new testing::PrivateDisplay);

// Serves Qt's loop and the main actor until `done` holds (or 10 s pass: a guard, not a timing).
bool serveUntil(platform::async::ScopedMainActor& main, const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    main.runUntilIdle();
  }
  return true;
}

QImage grab(ViewWindow& window) { return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32); }

// How many pixels differ in colour (the screen has no alpha).
long differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  long count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff)) ++count;
  return count;
}

TEST(ViewWindow, ShowsWhatOffscreenRenderingMakes) {
  platform::async::ScopedMainActor main;
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const AnyView scene = *galleryScene("gallery", scheme);
    const QImage offscreen = renderView(scene, {900, 600}, {.colorScheme = scheme}).convertToFormat(QImage::Format_RGB32);
    EnvironmentValues environment;
    environment.colorScheme = scheme;
    ViewWindow window(scene, environment);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
    // The server shows the frame once it has been painted and flushed.
    serveUntil(main, [&] { return differing(grab(window), offscreen) == 0; });
    EXPECT_EQ(differing(grab(window), offscreen), 0);
  }
}

TEST(ViewWindow, ClicksAndWheelScrollsReachTheViews) {
  platform::async::ScopedMainActor main;
  struct Panel {
    bool operator==(const Panel&) const = default;
    AnyView body(ViewContext& context) const {
      auto on = context.state(false);
      std::vector<int> rows(100);
      for (int i = 0; i < 100; ++i) rows[std::size_t(i)] = i;
      return VStack({Button(Rectangle(on.get() ? Color{0, 0.6, 0, 1} : Color{0.8, 0, 0, 1}).frame(100.0, 40.0),
                            [on] { on.set(!on.get()); })
                         .accessibilityIdentifier("toggle"),
                     ScrollView(LazyVStack(ForEach(
                         rows, [](int i) { return i; },
                         [](int i) { return Text("Row " + std::to_string(i)).frame(200.0, 30.0).accessibilityIdentifier("row" + std::to_string(i)); })))
                         .frame(200.0, 200.0)},
                    {.spacing = 0})
          .frame(300.0, 240.0)
          .background(Rectangle(whiteColor));
    }
  };
  ViewWindow window(Panel{});
  window.resize(300, 240);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  const Rect button = window.graph().findByIdentifier("toggle")->frame;
  const QPointF center(button.midX(), button.midY());
  auto sample = [&] { return QColor(grab(window).pixel(int(center.x()), int(center.y()))); };
  ASSERT_TRUE(serveUntil(main, [&] { return sample().red() > 150; }));

  QMouseEvent press(QEvent::MouseButtonPress, center, window.mapToGlobal(center), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, center, window.mapToGlobal(center), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &press);
  QGuiApplication::sendEvent(&window, &release);
  EXPECT_TRUE(serveUntil(main, [&] { return sample().green() > 100 && sample().red() < 50; }));
  // The window shows the frame the painter keeps, repainted where the button changed.
  EXPECT_EQ(differing(window.frame().convertToFormat(QImage::Format_RGB32), grab(window)), 0);

  // Row 3 stays in sight; a row that leaves it is released.
  auto rowY = [&] {
    const Node* row = window.graph().findByIdentifier("row3");
    return row ? row->frame.y : -1;
  };
  const double before = rowY();
  const QPointF inList(150, 131);  // over a row's text
  QWheelEvent wheel(inList, window.mapToGlobal(inList), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QGuiApplication::sendEvent(&window, &wheel);
  EXPECT_TRUE(serveUntil(main, [&] { return rowY() != before; }));
  EXPECT_NEAR(rowY(), before - 48, 0.5);
}

TEST(ViewWindow, AScreenReaderFindsTheGallerysRolesAndNames) {
  platform::async::ScopedMainActor main;
  ViewWindow window(*galleryScene("gallery", ColorScheme::light));
  window.setTitle("Gallery");
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  QProcess reader;
  reader.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoUIQtTests/atspi-tree.py"), QGuiApplication::applicationName()});
  ASSERT_TRUE(serveUntil(main, [&] { return reader.state() == QProcess::NotRunning; })) << "the AT-SPI reader did not finish";
  const QString tree = QString::fromUtf8(reader.readAllStandardOutput());
  ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString() << tree.toStdString();
  for (const char* line : {"frame|Gallery", "label|Glass panel", "label|Shadowed card", "label|NEW", "label|代码审查已完成，发现三处需要修改的地方",
                           "label|הקובץ נשמר בהצלחה בתיקייה הראשית", "label|Refactored the parser and added tests 🎉",
                           "text|Message", "password text|API key"})
    EXPECT_TRUE(tree.contains(QString::fromUtf8(line))) << line << "\n" << tree.toStdString();
  // The API key field's text reaches no screen reader.
  EXPECT_FALSE(tree.contains(QStringLiteral("sk-gallery"))) << tree.toStdString();
}

}  // namespace
}  // namespace kivo::ui_qt
