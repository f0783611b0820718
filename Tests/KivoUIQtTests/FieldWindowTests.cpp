// Text fields in a real window under the private display: a click focuses the field under the
// pointer, Tab walks every control, and what a field shows matches its text at every keystroke.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>

#include <memory>
#include <string>

#include "KivoUI/Settings/AppSettingRow.hpp"
#include "KivoUI/Settings/AppSettingSection.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "WindowTestSupport.hpp"

namespace kivo::ui_qt::field_window {
namespace {

using namespace ui_core;

using testing::click;
using testing::serveUntil;

Binding<std::string> bound(const std::shared_ptr<std::string>& text) {
  return Binding<std::string>([text] { return *text; }, [text](const std::string& now) { *text = now; });
}

void type(QWindow& window, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QGuiApplication::sendEvent(&window, &press);
    QGuiApplication::sendEvent(&window, &release);
  }
}

// Serves the loop for a while (the posted refreshes and the caret's first blink settle).
void serveFor(platform::async::ScopedMainActor& main, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  serveUntil(main, [&] { return timer.elapsed() >= milliseconds; });
}

QImage shown(ViewWindow& window) { return window.frame().convertToFormat(QImage::Format_RGB32); }

// Columns of a field's rectangle holding ink darker than the background, grouped into runs.
int inkRuns(const QImage& image, const Rect& rect, double scale) {
  int runs = 0;
  bool inRun = false;
  for (int x = int(rect.x * scale); x < int(rect.maxX() * scale); ++x) {
    bool ink = false;
    for (int y = int(rect.y * scale); y < int(rect.maxY() * scale) && !ink; ++y) ink = qGray(image.pixel(x, y)) < 160;
    if (ink && !inRun) ++runs;
    inRun = ink;
  }
  return runs;
}

// A settings page's key row: the secure field in a section's row, the page moved left by an
// offset as a sliding page is while it settles.
struct KeyPage {
  std::shared_ptr<std::string> key;
  bool operator==(const KeyPage&) const { return true; }
  AnyView body(ViewContext&) const {
    AnyView field = SecureField("Enter API Key", bound(key)).frame(260.0, std::nullopt).accessibilityIdentifier("key");
    return ScrollView(VStack({Text("Provider").font(Font::system(TextStyle::title2)),
                              AnyView(kivo_ui::AppSettingSection{
                                  .title = "API Key",
                                  .content = AnyView(kivo_ui::AppSettingRow{.title = "API Key", .description = "Credentials", .icon = "key",
                                                                            .content = HStack({field}, {.spacing = 6})})})},
                             {.alignment = HorizontalAlignment::leading, .spacing = 12})
                          .padding(20)
                          .offset(-pageOffset, 0))
        .frame(600.0, 300.0)
        .background(Rectangle(whiteColor));
  }
  static constexpr double pageOffset = 24;
};

TEST(Fields, ASecureFieldShowsOneDotAKeystrokeAndNoPromptBesideThem) {
  platform::async::ScopedMainActor main;
  KeyPage page{std::make_shared<std::string>()};
  EnvironmentValues environment;
  ViewWindow window(page, environment);
  window.resize(600, 300);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  window.refresh();
  const Node* field = window.graph().findByIdentifier("key");
  ASSERT_TRUE(field);
  // Where the field is drawn: its frame, moved with the page.
  const Rect rect = field->frame().offsetBy(-KeyPage::pageOffset, 0);
  click(window, QPointF(rect.x + 5, rect.midY()));
  ASSERT_TRUE(serveUntil(main, [&] { return window.graph().focusedNode() && window.graph().focusedNode()->kind == NodeKind::textField; }));
  const double scale = window.devicePixelRatio();
  serveFor(main, 50);
  for (int typed = 1; typed <= 4; ++typed) {
    type(window, "k");
    serveFor(main, 50);
    // A dot a character and the caret after them, nothing of the prompt.
    EXPECT_EQ(inkRuns(shown(window), rect, scale), typed + 1) << typed << " typed";
  }
  EXPECT_EQ(*page.key, "kkkk");
}

// A server sheet's form: the arguments line, the environment's text area in a bordered box, and
// the sheet's buttons.
struct ServerForm {
  std::shared_ptr<std::string> arguments, environment;
  int* saves;
  bool operator==(const ServerForm&) const { return true; }
  AnyView body(ViewContext&) const {
    const auto box = ShapeOutline::roundedRectangle(6);
    auto* s = saves;
    return VStack({TextField("Arguments", bound(arguments)).frame(FlexibleFrame{.maxWidth = infinity}).accessibilityIdentifier("arguments"),
                   TextField("", bound(environment), true)
                       .frame(FlexibleFrame{.maxWidth = infinity, .minHeight = 60, .maxHeight = 60, .alignment = Alignment::topLeading()})
                       .padding(4)
                       .background(Shape(box, Color{0.96, 0.96, 0.96, 1}))
                       .overlay(Shape(box, std::nullopt, Color{0, 0, 0, 0.2}, StrokeStyle{.lineWidth = 0.5}))
                       .accessibilityIdentifier("environment"),
                   HStack({Spacer(), Button(Text("Cancel"), [] {}), Button(Text("Save"), [s] { ++*s; })}, {.spacing = 8})},
                  {.alignment = HorizontalAlignment::leading, .spacing = 10})
        .padding(20)
        .frame(400.0, 200.0)
        .background(Rectangle(whiteColor));
  }
};

void press(QWindow& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
  QGuiApplication::sendEvent(&window, &down);
  QGuiApplication::sendEvent(&window, &up);
}

TEST(Fields, AClickInTheEnvironmentBoxTypesThereAndTabReachesTheButtons) {
  platform::async::ScopedMainActor main;
  int saves = 0;
  ServerForm form{std::make_shared<std::string>(), std::make_shared<std::string>(), &saves};
  ViewWindow window(form);
  window.resize(400, 200);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  window.refresh();
  const Rect arguments = window.graph().findByIdentifier("arguments")->frame();
  const Rect box = window.graph().findByIdentifier("environment")->frame();
  click(window, QPointF(arguments.midX(), arguments.midY()));
  type(window, "--stdio");
  // Anywhere in the box, its border's line aside.
  for (const QPointF at : {QPointF(box.midX(), box.midY()), QPointF(box.x + 8, box.maxY() - 8)}) {
    click(window, at);
    type(window, "K=1");
  }
  serveFor(main, 20);
  EXPECT_EQ(*form.arguments, "--stdio");
  EXPECT_EQ(*form.environment, "K=1K=1");
  // Tab from the text area: Cancel, Save (Space presses it), round to Arguments; Shift+Tab back.
  press(window, Qt::Key_Tab);
  press(window, Qt::Key_Tab);
  press(window, Qt::Key_Space, Qt::NoModifier, " ");
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(*form.environment, "K=1K=1");  // the space went to the button
  press(window, Qt::Key_Tab);
  type(window, "x");
  EXPECT_EQ(*form.arguments, "--stdiox");
  press(window, Qt::Key_Backtab, Qt::ShiftModifier);
  press(window, Qt::Key_Return);
  EXPECT_EQ(saves, 2);
}

}  // namespace
}  // namespace kivo::ui_qt::field_window
