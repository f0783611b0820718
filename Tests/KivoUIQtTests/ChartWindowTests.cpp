// Charts in a real window under the private X server: the pointer over a line chart shows its
// read-out on screen and leaving hides it; a wheel over a scrolling chart moves the range it draws.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QWheelEvent>

#include <functional>

#include "KivoUI/Charts/AppActivityHeatmap.hpp"
#include "KivoUI/Charts/AppBarChart.hpp"
#include "KivoUI/Charts/AppLineChart.hpp"
#include "KivoUI/Foundation/KivoDefaultTheme.hpp"
#include "KivoUI/Foundation/KivoUIThemeStore.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/ManualExecutor.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;

bool serveChartsUntil(platform::async::ScopedMainActor& main, const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000) return false;  // a guard, not a timing
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    main.runUntilIdle();
  }
  return true;
}

AnyView windowChart(std::size_t count, std::optional<double> spacing, const char* identifier) {
  std::vector<kivo_ui::AppLineChartPoint> points;
  for (std::size_t i = 0; i < count; ++i)
    points.emplace_back(kivo_ui::ChartDate::fromTimeIntervalSince1970(1709769600.0 + 86400.0 * double(i)), double(i % 7));
  return AnyView(kivo_ui::AppLineChart(std::move(points), identifier, [](double v) { return "value " + std::to_string(int(v)); },
                                       std::nullopt, kivo_ui::AppLineChartPointStyle::always, spacing, {},
                                       kivo_ui::AppLineChartAxisStyle::date(), false, true, true))
      .frame(400.0, 118.0)
      .accessibilityIdentifier(identifier);
}

// The first laid-out text node whose text matches.
const Node* textNode(const Node& node, const std::function<bool(const std::string&)>& matches) {
  if (const auto* text = node.payloadAs<TextSpec>(); text && matches(text->text) && node.frame().width > 0) return &node;
  for (const auto& child : node.children)
    if (const Node* found = textNode(*child, matches)) return found;
  return nullptr;
}

TEST(ChartWindow, HoveringShowsTheReadOutAndAWheelMovesTheScrolledRange) {
  platform::async::ScopedMainActor main;
  kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
  ViewWindow window(VStack({windowChart(5, std::nullopt, "fitted"), windowChart(100, 10, "scrolled")}, {.spacing = 4})
                        .frame(400.0, 240.0)
                        .background(Rectangle(whiteColor)));
  window.resize(400, 240);
  window.show();
  ASSERT_TRUE(serveChartsUntil(main, [&] { return window.isExposed(); }));
  auto grab = [&] { return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32); };
  const QImage before = grab();

  // The third of five points (value 2) lies at the middle of the fitted plot.
  const QPointF over(200, 60);
  QMouseEvent move(QEvent::MouseMove, over, window.mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &move);
  auto readout = [&] { return textNode(window.graph().root(), [](const std::string& t) { return t == "Y: value 2"; }); };
  ASSERT_TRUE(serveChartsUntil(main, [&] { return readout() != nullptr; })) << window.graph().dump();
  // The card is on screen where its text was laid out.
  const Rect card = readout()->frame();
  auto changedInCard = [&] {
    const QImage now = grab();
    long changed = 0;
    for (int y = int(card.y); y < int(card.maxY()); ++y)
      for (int x = int(card.x); x < int(card.maxX()); ++x)
        if ((now.pixel(x, y) & 0xffffff) != (before.pixel(x, y) & 0xffffff)) ++changed;
    return changed;
  };
  EXPECT_TRUE(serveChartsUntil(main, [&] { return changedInCard() > long(card.width * card.height / 10); }));

  QEvent leave(QEvent::Leave);
  QGuiApplication::sendEvent(&window, &leave);
  EXPECT_TRUE(serveChartsUntil(main, [&] { return readout() == nullptr && changedInCard() == 0; }));

  // A wheel turned over the scrolled chart scrolls it; its bottom-leading date follows the first
  // point it draws.
  const Rect scrolled = window.graph().findByIdentifier("scrolled")->frame();
  auto firstDate = [&]() -> std::string {
    std::string found;
    std::function<void(const Node&)> visit = [&](const Node& n) {
      if (const auto* text = n.payloadAs<TextSpec>();
          text && n.frame().width > 0 && n.frame().y > scrolled.y + 80 && n.frame().x < scrolled.x + 40)
        found = text->text;
      for (const auto& child : n.children) visit(*child);
    };
    visit(window.graph().root());
    return found;
  };
  const std::string start = firstDate();
  ASSERT_FALSE(start.empty());
  const QPointF inChart(200, scrolled.midY());
  QWheelEvent wheel(inChart, window.mapToGlobal(inChart), QPoint(), QPoint(-600, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QGuiApplication::sendEvent(&window, &wheel);
  EXPECT_TRUE(serveChartsUntil(main, [&] { return firstDate() != start; })) << start;
}

// A screen reader finds each line and bar chart as one element named by its caller, and every
// visible day of a heat map by its description, while blank days are not there.
TEST(ChartWindow, AScreenReaderFindsTheChartsAndTheHeatmapsDays) {
  platform::async::ScopedMainActor main;
  kivo_ui::KivoUIThemeStore::setCurrent(std::make_shared<kivo_ui::KivoDefaultTheme>());
  using Date = platform::foundation::Date;
  const Date jan3 = Date::fromTimeIntervalSince1970(1704240000), jan9 = Date::fromTimeIntervalSince1970(1704758400);
  const kivo_ui::AppBarChartData bars("Sessions", "12", std::nullopt, {{5, false, "Mon: 5"}, {7, true, "Tue: 7"}}, "12 sessions this week");
  ViewWindow window(VStack({windowChart(5, std::nullopt, "Daily count"), AnyView(kivo_ui::AppBarChart(bars)).frame(300.0, 60.0),
                            AnyView(kivo_ui::AppActivityHeatmap({{jan3, 2, std::nullopt}}, {jan3, jan9}, kivo_ui::AppCalendar("en_US", "UTC"), 10, 2,
                                                                5, std::nullopt, true, true, false, true, Text("Less"), Text("More")))},
                           {.spacing = 4})
                        .frame(400.0, 330.0)
                        .background(Rectangle(whiteColor)));
  window.setTitle("Charts");
  window.resize(400, 330);
  window.show();
  ASSERT_TRUE(serveChartsUntil(main, [&] { return window.isExposed(); }));
  QProcess reader;
  reader.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoUIQtTests/atspi-tree.py"), QGuiApplication::applicationName()});
  ASSERT_TRUE(serveChartsUntil(main, [&] { return reader.state() == QProcess::NotRunning; })) << "the AT-SPI reader did not finish";
  const QString tree = QString::fromUtf8(reader.readAllStandardOutput());
  ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString() << tree.toStdString();
  for (const char* name : {"|Daily count\n", "|12 sessions this week\n", "|Activity on January 3, 2024: level 2\n",
                           "|Activity on January 9, 2024: level 0\n"})
    EXPECT_TRUE(tree.contains(QString::fromUtf8(name))) << name << "\n" << tree.toStdString();
  // The line chart's texts and the bar chart's header are inside their one element; days outside
  // the range (31 December to 2 January, 10 to 13 January) are not read.
  for (const char* name : {"|Sessions\n", "|Activity on January 2, 2024", "|Activity on January 10, 2024"})
    EXPECT_FALSE(tree.contains(QString::fromUtf8(name))) << name << "\n" << tree.toStdString();
}

}  // namespace
}  // namespace kivo::ui_qt
