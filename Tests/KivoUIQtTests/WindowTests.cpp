// The window under a private X server: it shows what offscreen rendering makes, feeds clicks and
// wheel scrolls into the views, and opens their popovers, sheets, menus and tooltips in popup
// windows of their own.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCursor>
#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QTimer>
#include <QUrl>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#pragma push_macro("signals")  // Qt's keyword names a member of GLib's
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "KivoUI/Controls/AppButton.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUICore/Views.hpp"
#include "KivoUIGallery/Gallery.hpp"
#include "KivoUIQt/Offscreen.hpp"
#include "KivoUIQt/PopupWindows.hpp"
#include "KivoUIQt/QtMainActor.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "PrivateDisplay.hpp"
#include "WindowTestSupport.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;

[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new testing::PrivateDisplay);

using testing::click;
using testing::readAccessibilityTree;
using testing::serveUntil;

QImage grab(ViewWindow& window) { return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32); }
// What the screen shows where the window is, the popups over it included.
QImage grabScreen(QWindow& window) {
  const QPoint at = window.mapToGlobal(QPoint(0, 0));
  return window.screen()->grabWindow(0, at.x(), at.y(), window.width(), window.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels differ by more than 24/255 in a channel (antialiased edges of a window's shape).
long differingClearly(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  long count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 || std::abs(qBlue(p) - qBlue(q)) > 24) ++count;
    }
  return count;
}

void sendKey(QObject* to, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(to, &press);
  QApplication::sendEvent(to, &release);
}

// How many pixels differ in colour (the screen has no alpha).
long differing(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  long count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff)) ++count;
  return count;
}

// The tests' session bus can start the accessibility bus and nothing else, whatever the machine has
// installed (a desktop portal, a keyring): every other service on it is one a test started.
TEST(PrivateDisplay, ItsSessionBusStartsOnlyTheAccessibilityBus) {
  QProcess list;
  list.start("/usr/bin/dbus-send", {"--session", "--dest=org.freedesktop.DBus", "--print-reply", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus.ListActivatableNames"});
  ASSERT_TRUE(list.waitForFinished(10000));
  QStringList names;
  static const QRegularExpression name(QStringLiteral("string \"([^\"]*)\""));
  for (auto match = name.globalMatch(QString::fromUtf8(list.readAllStandardOutput())); match.hasNext();)
    names << match.next().captured(1);
  names.sort();
  EXPECT_EQ(names.join(' ').toStdString(), "org.a11y.Bus org.freedesktop.DBus");
}

// A connection of this process to its session bus that a thread of GLib's serves, as dconf's
// settings have it: where the bus closed under it before the process ended, GLib would end this
// process with SIGTERM and ctest would count these tests failed.
TEST(PrivateDisplay, ItsSessionBusOutlivesTheTestsSoTheProcessEndsWithTheirStatus) {
  std::promise<bool> connected;
  std::thread([&connected] {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connected.set_value(bus != nullptr);
    for (;;) g_main_context_iteration(context, TRUE);
  }).detach();
  EXPECT_TRUE(connected.get_future().get());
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
    // The server shows the frame once it has been painted and flushed; the gallery's popover opens
    // in a popup window over it, where the offscreen picture draws it.
    ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1; }));
    QWindow* popover = window.popups().windows()[0];
    EXPECT_EQ(popover->type(), Qt::Popup);
    EXPECT_EQ(popover->transientParent(), &window);
    serveUntil(main, [&] { return differingClearly(grabScreen(window), offscreen) < 100; });
    EXPECT_LT(differingClearly(grabScreen(window), offscreen), 100);
    // Under the popover the window shows its own frame, the same as offscreen.
    const QRect under(popover->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), popover->size());
    QImage withoutPopover = grab(window), expected = offscreen;
    for (QImage* image : {&withoutPopover, &expected}) {
      QPainter blank(image);
      blank.fillRect(under, Qt::black);
    }
    EXPECT_EQ(differing(withoutPopover, expected), 0);
  }
}

TEST(ViewWindow, AScreenReaderHearsWhatChanges) {
  platform::async::ScopedMainActor main;
  struct Counter {
    bool operator==(const Counter&) const = default;
    AnyView body(ViewContext& context) const {
      auto count = context.state(0);
      std::vector<AnyView> children{Text("Count " + std::to_string(count.get())),
                                    Button(Text("Add"), [count] { count.set(count.get() + 1); }).accessibilityIdentifier("add")};
      if (count.get() % 2) children.push_back(Text("Odd"));
      return VStack(children).frame(200.0, 120.0).background(Rectangle(whiteColor));
    }
  };
  ViewWindow window(Counter{});
  window.resize(200, 120);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  QProcess reader;
  reader.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoUIQtTests/atspi-events.py"), QGuiApplication::applicationName(),
                                    QStringLiteral("object:property-change:accessible-name|label|Count "),
                                    QStringLiteral("object:children-changed:add"), QStringLiteral("object:children-changed:remove")});
  ASSERT_TRUE(serveUntil(main, [&] { return reader.canReadLine() || reader.state() == QProcess::NotRunning; }));
  ASSERT_EQ(reader.readLine().trimmed(), "listening") << reader.readAllStandardError().toStdString();
  // Qt learns of the new listener over the bus: count on until the reader has heard a change.
  const NodeID add = window.graph().findByIdentifier("add")->id;
  while (reader.state() != QProcess::NotRunning) {
    window.graph().activate(add);
    window.refresh();
    QElapsedTimer step;
    step.start();
    serveUntil(main, [&] { return step.elapsed() > 200 || reader.state() == QProcess::NotRunning; });
  }
  const QString heard = QString::fromUtf8(reader.readAllStandardOutput());
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString() << heard.toStdString();
  EXPECT_TRUE(heard.contains("object:property-change:accessible-name|label|Count ")) << heard.toStdString();
  // The odd counts add a label and the even ones take it away.
  EXPECT_TRUE(heard.contains("object:children-changed:add")) << heard.toStdString();
  EXPECT_TRUE(heard.contains("object:children-changed:remove")) << heard.toStdString();
}

// The events the bridge hands the platform, caught in the process: "kind|role|name" each.
std::vector<std::string>* caughtEvents = nullptr;
void catchEvent(QAccessibleEvent* event) {
  if (!caughtEvents) return;
  const char* kind = "other";
  switch (event->type()) {
    case QAccessible::NameChanged: kind = "name"; break;
    case QAccessible::ValueChanged: kind = "value"; break;
    case QAccessible::ObjectCreated: kind = "created"; break;
    case QAccessible::ObjectDestroyed: kind = "destroyed"; break;
    case QAccessible::Focus: kind = "focus"; break;
    case QAccessible::StateChanged:
      kind = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().disabled ? "disabled" : "state";
      break;
    case QAccessible::TextInserted: kind = "insert"; break;
    case QAccessible::TextRemoved: kind = "remove"; break;
    case QAccessible::TextCaretMoved: kind = "caret"; break;
    case QAccessible::TextSelectionChanged: kind = "selection"; break;
    default: break;
  }
  QAccessibleInterface* element = event->accessibleInterface();
  QString value;
  if (event->type() == QAccessible::ValueChanged) value = static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
  if (event->type() == QAccessible::TextInserted)
    value = QString::number(static_cast<QAccessibleTextInsertEvent*>(event)->changePosition()) + ":" +
            static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
  if (event->type() == QAccessible::TextRemoved)
    value = QString::number(static_cast<QAccessibleTextRemoveEvent*>(event)->changePosition()) + ":" +
            static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
  if (event->type() == QAccessible::TextCaretMoved)
    value = QString::number(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
  if (event->type() == QAccessible::TextSelectionChanged) {
    const auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
    value = QString::number(selection->selectionStart()) + "-" + QString::number(selection->selectionEnd());
  }
  caughtEvents->push_back(std::string(kind) + "|" + (element ? std::to_string(int(element->role())) : "-") + "|" +
                          (element ? element->text(QAccessible::Name).toStdString() : "") + (value.isEmpty() ? "" : "=" + value.toStdString()));
}

TEST(ViewWindow, TreeChangesBecomeAccessibilityEvents) {
  platform::async::ScopedMainActor main;
  struct Panel {
    bool operator==(const Panel&) const = default;
    AnyView body(ViewContext& context) const {
      auto step = context.state(0);
      std::vector<AnyView> children{Text(step.get() >= 1 ? "Saved" : "Unsaved"),
                                    Button(Text("Go"), [step] { step.set(step.get() + 1); }).disabled(step.get() >= 3).accessibilityIdentifier("go"),
                                    Text("level").accessibilityRole(AccessibilityRole::progressIndicator).accessibilityValue(std::to_string(step.get() * 10) + "%")};
      if (step.get() == 2) children.push_back(Text("Extra"));
      return VStack(children).frame(200.0, 120.0);
    }
  };
  ViewWindow window(Panel{});
  window.resize(200, 120);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  // The bridge is active once it has reached the accessibility bus (started on demand).
  ASSERT_TRUE(serveUntil(main, [] { return QAccessible::isActive(); }));
  window.refresh();  // what readers know from here on
  std::vector<std::string> events;
  caughtEvents = &events;
  const auto previous = QAccessible::installUpdateHandler(catchEvent);
  auto step = [&] {
    events.clear();
    window.graph().activate(window.graph().findByIdentifier("go")->id);
    window.refresh();
    return events;
  };
  const std::string label = std::to_string(int(QAccessible::StaticText)), bar = std::to_string(int(QAccessible::ProgressBar)),
                    button = std::to_string(int(QAccessible::Button)), frame = std::to_string(int(QAccessible::Window));
  auto has = [](const std::vector<std::string>& list, const std::string& line) {
    return std::find(list.begin(), list.end(), line) != list.end();
  };
  auto first = step();
  EXPECT_TRUE(has(first, "name|" + label + "|Saved")) << ::testing::PrintToString(first);
  EXPECT_TRUE(has(first, "value|" + bar + "|level=10")) << ::testing::PrintToString(first);
  auto second = step();
  EXPECT_TRUE(has(second, "created|" + label + "|Extra")) << ::testing::PrintToString(second);
  EXPECT_FALSE(has(second, "name|" + label + "|Saved")) << ::testing::PrintToString(second);
  // The removed element is told while a reader can still ask it for its name and parent.
  auto third = step();
  EXPECT_TRUE(has(third, "destroyed|" + label + "|Extra")) << ::testing::PrintToString(third);
  EXPECT_TRUE(has(third, "disabled|" + button + "|Go")) << ::testing::PrintToString(third);
  // Nothing changed, nothing told.
  events.clear();
  window.refresh();
  EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
  QAccessible::installUpdateHandler(previous);
  caughtEvents = nullptr;
}

// A note field and a key field, their bindings kept outside the views.
struct TwoFields {
  std::shared_ptr<std::string> note, key;
  bool operator==(const TwoFields&) const { return true; }
  AnyView body(ViewContext&) const {
    auto bind = [](std::shared_ptr<std::string> text) {
      return Binding<std::string>([text] { return *text; }, [text](const std::string& now) { *text = now; });
    };
    return VStack({TextField("Note", bind(note)).frame(180.0, 24.0), SecureField("Key", bind(key)).frame(180.0, 24.0)}).frame(200.0, 80.0);
  }
};

QAccessibleInterface* accessibleNamed(QAccessibleInterface* parent, const QString& name) {
  for (int i = 0; parent && i < parent->childCount(); ++i) {
    QAccessibleInterface* child = parent->child(i);
    if (child && child->text(QAccessible::Name) == name) return child;
    if (QAccessibleInterface* inner = accessibleNamed(child, name)) return inner;
  }
  return nullptr;
}

TEST(ViewWindow, FieldsReadAndEditThroughTheTextInterfacesAndTellTheirChanges) {
  platform::async::ScopedMainActor main;
  TwoFields fields{std::make_shared<std::string>("hello world"), std::make_shared<std::string>("sk-1234")};
  ViewWindow window(fields);
  window.resize(200, 80);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  ASSERT_TRUE(serveUntil(main, [] { return QAccessible::isActive(); }));
  window.refresh();
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
  QAccessibleInterface* note = accessibleNamed(root, "Note");
  QAccessibleInterface* key = accessibleNamed(root, "Key");
  ASSERT_TRUE(note && note->textInterface() && note->editableTextInterface());
  ASSERT_TRUE(key && key->textInterface() && key->editableTextInterface());
  QAccessibleTextInterface* text = note->textInterface();
  EXPECT_EQ(text->text(0, text->characterCount()), "hello world");
  EXPECT_EQ(text->cursorPosition(), 11);
  int start = 0, end = 0;
  EXPECT_EQ(text->textAtOffset(8, QAccessible::WordBoundary, &start, &end), "world");
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 11);
  // Character rectangles lie inside the field, left to right.
  EXPECT_TRUE(note->rect().contains(text->characterRect(0).center()));
  EXPECT_LT(text->characterRect(0).x(), text->characterRect(6).x());
  EXPECT_EQ(text->offsetAtPoint(text->characterRect(6).center()), 6);
  // A secure field reads as a bullet a grapheme, however it is asked.
  QAccessibleTextInterface* secret = key->textInterface();
  const QString bullets(7, QChar(0x2022));
  EXPECT_EQ(secret->text(0, -1), bullets);
  EXPECT_EQ(secret->textAtOffset(0, QAccessible::LineBoundary, &start, &end), bullets);
  EXPECT_EQ(key->text(QAccessible::Value).contains("sk"), false);

  std::vector<std::string> events;
  caughtEvents = &events;
  const auto previous = QAccessible::installUpdateHandler(catchEvent);
  const std::string edit = std::to_string(int(QAccessible::EditableText));
  auto has = [&](const std::string& line) { return std::find(events.begin(), events.end(), line) != events.end(); };
  // Writes go through the editor into the binding, and are told as the text removed and inserted
  // between what stayed.
  note->editableTextInterface()->replaceText(0, 5, "howdy,");
  EXPECT_EQ(*fields.note, "howdy, world");
  EXPECT_EQ(text->text(0, -1), "howdy, world");
  EXPECT_EQ(events, (std::vector<std::string>{"remove|" + edit + "|Note=1:ello", "insert|" + edit + "|Note=1:owdy,", "caret|" + edit + "|Note=6"}));
  events.clear();
  note->editableTextInterface()->deleteText(6, 12);
  EXPECT_EQ(*fields.note, "howdy,");
  EXPECT_TRUE(has("remove|" + edit + "|Note=6: world")) << ::testing::PrintToString(events);
  events.clear();
  text->setSelection(0, 0, 5);
  text->selection(0, &start, &end);
  EXPECT_EQ(std::pair(start, end), std::pair(0, 5));
  EXPECT_TRUE(has("selection|" + edit + "|Note=0-5")) << ::testing::PrintToString(events);
  events.clear();
  text->setCursorPosition(2);
  EXPECT_EQ(text->selectionCount(), 0);
  EXPECT_TRUE(has("caret|" + edit + "|Note=2")) << ::testing::PrintToString(events);
  // The secure field takes writes; readers and its events see only bullets.
  events.clear();
  key->editableTextInterface()->insertText(7, "9é");
  EXPECT_EQ(*fields.key, "sk-12349é");
  EXPECT_EQ(secret->text(0, -1), QString(9, QChar(0x2022)));
  EXPECT_TRUE(has("insert|" + std::to_string(int(QAccessible::EditableText)) + "|Key=7:" + QString(2, QChar(0x2022)).toStdString()))
      << ::testing::PrintToString(events);
  key->editableTextInterface()->deleteText(0, 3);
  EXPECT_EQ(*fields.key, "12349é");
  for (const auto& line : events) EXPECT_EQ(line.find("sk"), std::string::npos) << line;
  QAccessible::installUpdateHandler(previous);
  caughtEvents = nullptr;
}

TEST(ViewWindow, AScreenReaderReadsTheFieldsTextAndHearsTheCaret) {
  platform::async::ScopedMainActor main;
  TwoFields fields{std::make_shared<std::string>("hello world"), std::make_shared<std::string>("sk-1234")};
  ViewWindow window(fields);
  window.resize(200, 80);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  const QString read = readAccessibilityTree(main);
  ASSERT_FALSE(read.isEmpty());
  const QStringList lines = read.split('\n');
  EXPECT_TRUE(lines.contains("reads|Note|hello world")) << read.toStdString();
  EXPECT_TRUE(lines.contains("reads|Key|" + QString(7, QChar(0x2022)))) << read.toStdString();
  EXPECT_FALSE(read.contains("sk-")) << read.toStdString();

  QProcess reader;
  reader.start("/usr/bin/python3", {QStringLiteral(KIVO_TEST_SOURCE_DIR "/KivoUIQtTests/atspi-events.py"), QGuiApplication::applicationName(),
                                    QStringLiteral("object:text-caret-moved|text|Note|")});
  ASSERT_TRUE(serveUntil(main, [&] { return reader.canReadLine() || reader.state() == QProcess::NotRunning; }));
  ASSERT_EQ(reader.readLine().trimmed(), "listening") << reader.readAllStandardError().toStdString();
  QAccessibleTextInterface* text = accessibleNamed(QAccessible::queryAccessibleInterface(&window), "Note")->textInterface();
  for (int at = 0; reader.state() != QProcess::NotRunning; at = (at + 1) % 11) {
    text->setCursorPosition(at);
    QElapsedTimer step;
    step.start();
    serveUntil(main, [&] { return step.elapsed() > 200 || reader.state() == QProcess::NotRunning; });
  }
  const QString heard = QString::fromUtf8(reader.readAllStandardOutput());
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString() << heard.toStdString();
}

TEST(ViewWindow, DragsCarryThePayloadThroughQDragAndDropsReachTheViews) {
  platform::async::ScopedMainActor main;
  std::vector<DragPayload> dropped;
  const DragPayload file{"notes.txt", {"file:///tmp/notes%20one.txt", "https://example.org/a?b=c"}};
  ViewWindow window(HStack({Rectangle(blackColor).frame(100.0, 100.0).onDrag([&] { return file; }),
                            Rectangle(whiteColor).frame(100.0, 100.0).onDrop([&](const DragPayload& p, Point) {
                              dropped.push_back(p);
                              return true;
                            })},
                           {.spacing = 0})
                        .frame(200.0, 100.0));
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, window.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &event);
  };
  // Short of the drag distance nothing is dragged.
  mouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
  mouse(QEvent::MouseMove, {50 + dragMinimumDistance - 2, 50}, Qt::LeftButton);
  EXPECT_EQ(window.findChild<QDrag*>(), nullptr);
  // Past it, Qt's drag loop runs with the payload as MIME data (cancelled here from inside it).
  QString text;
  QList<QUrl> urls;
  bool ran = false;
  QTimer::singleShot(50, &window, [&] {
    if (QDrag* drag = window.findChild<QDrag*>()) {
      ran = true;
      text = drag->mimeData()->text();
      urls = drag->mimeData()->urls();
    }
    QDrag::cancel();
  });
  mouse(QEvent::MouseMove, {50 + dragMinimumDistance + 2, 50}, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {50 + dragMinimumDistance + 2, 50}, Qt::NoButton);
  ASSERT_TRUE(ran);
  EXPECT_EQ(text, "notes.txt");
  EXPECT_EQ(urls, (QList<QUrl>{QUrl("file:///tmp/notes%20one.txt"), QUrl("https://example.org/a?b=c")}));

  // Drops: taken over the target, refused elsewhere.
  QMimeData data;
  data.setUrls({QUrl("file:///tmp/notes%20one.txt")});
  data.setText("notes.txt");
  QDragEnterEvent overSource(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &overSource);
  EXPECT_FALSE(overSource.isAccepted());
  QDragEnterEvent overTarget(QPoint(150, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &overTarget);
  EXPECT_TRUE(overTarget.isAccepted());
  QDropEvent drop(QPointF(150, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], (DragPayload{"notes.txt", {"file:///tmp/notes%20one.txt"}}));
}

// A 100-point square, red until `toggle` turns it green (and back).
struct Lamp {
  std::function<void()>* toggle;
  bool operator==(const Lamp&) const = default;
  AnyView body(ViewContext& context) const {
    auto on = context.state(false);
    *toggle = [on] { on.set(!on.get()); };
    return Rectangle(on.get() ? Color{0, 0.6, 0, 1} : Color{0.8, 0, 0, 1}).frame(100.0, 100.0);
  }
};

// Runs Qt's loop until `done`, for up to 10 s.
bool served(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(ViewWindow, WorkHoppedToTheQtMainActorChangesStateAndRepaints) {
  ScopedQtMainActor main;
  std::function<void()> toggle;
  ViewWindow window(Lamp{&toggle});
  window.resize(100, 100);
  window.show();
  auto sample = [&] { return QColor(grab(window).pixel(50, 50)); };
  ASSERT_TRUE(served([&] { return window.isExposed() && sample().red() > 150; }));
  // From a worker thread, through the main actor only: Qt's loop runs it and the window repaints.
  std::thread worker([&] { platform::async::MainActor::post([&] { toggle(); }); });
  worker.join();
  EXPECT_TRUE(served([&] { return sample().green() > 100 && sample().red() < 50; }));
}

// The window paints into its backing store as things change and shows it when the server asks:
// what changed while it was hidden shows once it is shown again, and a resized window shows its
// new frame whole.
TEST(ViewWindow, ShowsWhatChangedWhileItWasHiddenAndItsWholeFrameOnceResized) {
  ScopedQtMainActor main;
  std::function<void()> toggle;
  ViewWindow window(Lamp{&toggle});
  window.resize(100, 100);
  window.show();
  auto sample = [&](QPoint at) { return QColor(grab(window).pixel(at)); };
  ASSERT_TRUE(served([&] { return window.isExposed() && sample({50, 50}).red() > 150; }));
  window.hide();
  ASSERT_TRUE(served([&] { return !window.isExposed(); }));
  toggle();
  ASSERT_TRUE(served([&] { return !window.graph().needsUpdate(); }));
  window.show();
  EXPECT_TRUE(served([&] { return window.isExposed() && sample({50, 50}).green() > 100 && sample({50, 50}).red() < 50; }));
  window.resize(220, 160);
  EXPECT_TRUE(served([&] { return grab(window).size() == QSize(220, 160) && sample({110, 80}).green() > 100; }));
  EXPECT_EQ(window.frame().size(), QSize(220, 160));
  EXPECT_EQ(differing(window.frame().convertToFormat(QImage::Format_RGB32), grab(window)), 0);
}

TEST(Popups, APopoverClosesOnAClickOutsideOrEscapeWritingItsBindingBack) {
  platform::async::ScopedMainActor main;
  ViewWindow window(*galleryScene("gallery", ColorScheme::light));
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1; }));
  const Rect share = window.graph().findByIdentifier("share")->frame();
  // Above the anchor there is no room for it (the card is there): below, the arrow at the button.
  const QWindow* popover = window.popups().windows()[0];
  const QPoint top = popover->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
  EXPECT_NEAR(top.y(), share.maxY(), 1);
  EXPECT_NEAR(top.x() + popover->width() / 2.0, share.midX(), 1);

  // A press outside: Qt hands it to the popup, whose position is outside its bounds.
  click(*window.popups().windows()[0], QPointF(-20, -20));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().empty(); }));
  EXPECT_TRUE(window.graph().presentedSurfaces().empty());
  // The button opens it again; Escape closes it.
  click(window, QPointF(share.midX(), share.midY()));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1; }));
  sendKey(window.popups().windows()[0], Qt::Key_Escape);
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().empty(); }));
  EXPECT_TRUE(window.graph().presentedSurfaces().empty());
  // A press in the window while it is open closes it and does nothing else.
  click(window, QPointF(share.midX(), share.midY()));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1; }));
  click(window, QPointF(share.midX(), share.midY()));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().empty(); }));
  EXPECT_TRUE(window.graph().presentedSurfaces().empty());
}

TEST(Popups, HoveringAHoverContainerOpensItsPopoverWhichClosesAfterThePointerLeavesBoth) {
  platform::async::ScopedMainActor main;
  ViewWindow window(*galleryScene("glassviews", ColorScheme::light));
  window.resize(900, 600);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  auto move = [](QWindow& to, QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, to.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(&to, &event);
  };
  auto leave = [](QWindow& from) {
    QEvent event(QEvent::Leave);
    QGuiApplication::sendEvent(&from, &event);
  };
  const Rect item = window.graph().findByIdentifier("hover container")->frame();
  move(window, QPointF(item.midX(), item.midY()));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1 && window.popups().windows()[0]->isExposed(); }));
  QPointer<QWindow> popover = window.popups().windows()[0];
  auto* content = dynamic_cast<ViewWindow*>(popover.data());
  ASSERT_NE(content, nullptr);
  // The pointer travels into the popover within the grace period: it stays open.
  leave(window);
  main.advance(std::chrono::milliseconds(150));
  const Node* detail = content->graph().findByIdentity(Identity(std::string("hover detail")));
  ASSERT_NE(detail, nullptr);
  move(*popover, QPointF(detail->frame().midX(), detail->frame().midY()));
  main.advance(std::chrono::seconds(1));
  serveUntil(main, [&] { return true; });
  EXPECT_EQ(window.popups().windows().size(), 1u);
  // Out of both: closed 0.3 s later.
  leave(*popover);
  main.advance(std::chrono::milliseconds(290));
  serveUntil(main, [&] { return true; });
  EXPECT_EQ(window.popups().windows().size(), 1u);
  main.advance(std::chrono::milliseconds(10));
  EXPECT_TRUE(serveUntil(main, [&] { return window.popups().windows().empty(); }));
}

TEST(Popups, APopoversContentActsOnItsPresenterAndChangesInPlace) {
  platform::async::ScopedMainActor main;
  struct Counter {
    bool operator==(const Counter&) const = default;
    AnyView body(ViewContext& context) const {
      auto open = context.state(true);
      auto count = context.state(0);
      std::vector<AnyView> rows{Text("Count " + std::to_string(count.get())),
                                Button(Rectangle(Color{0.2, 0.4, 0.9, 1}).frame(60.0, 24.0), [count] { count.set(count.get() + 1); })
                                    .accessibilityIdentifier("more")};
      if (count.get() > 0) rows.push_back(Text("A longer line once counted").frame(220.0, 20.0));
      return Rectangle(Color{0.5, 0.5, 0.5, 1})
          .frame(40.0, 20.0)
          .popover(open.binding(), VStack(rows), Edge::top)
          .frame(400.0, 300.0, Alignment::top())
          .background(Rectangle(whiteColor));
    }
  };
  ViewWindow window(Counter{});
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1 && window.popups().windows()[0]->isExposed(); }));
  QPointer<QWindow> popover = window.popups().windows()[0];
  auto* content = dynamic_cast<ViewWindow*>(popover.data());
  ASSERT_NE(content, nullptr);
  const QSize before = popover->size();
  const Rect more = content->graph().findByIdentifier("more")->frame();
  click(*popover, QPointF(more.midX(), more.midY()));
  // The presenter's state changed; the same window shows the new content, grown to fit it.
  ASSERT_TRUE(serveUntil(main, [&] { return content->graph().accessibilityTree().dump().find("Count 1") != std::string::npos; }));
  EXPECT_EQ(window.popups().windows().size(), 1u);
  EXPECT_EQ(window.popups().windows()[0], popover.data());
  EXPECT_GT(popover->width(), before.width());
  EXPECT_GT(popover->height(), before.height());
}

TEST(Popups, MenusAndContextMenusSkipDividersAndDisabledItemsMarkTheEntriesThatAreOnAndRunTheChosenAction) {
  platform::async::ScopedMainActor main;
  std::vector<std::string> ran;
  auto item = [&](std::string title, bool enabled = true) {
    MenuItem m{title};
    m.isEnabled = enabled;
    m.action = [&ran, title] { ran.push_back(title); };
    return m;
  };
  MenuItem more{"More"};
  more.children = {item("Nested")};
  MenuItem pinned = item("Rename");
  pinned.symbol = "checkmark";  // an entry that is on
  ViewWindow window(Menu(Text("Actions").frame(120.0, 30.0), {pinned, MenuItem::divider(), item("Archive", false), item("Delete"), more})
                        .accessibilityIdentifier("menu")
                        .frame(300.0, 200.0)
                        .background(Rectangle(whiteColor).contextMenu({item("Copy")})));
  window.resize(300, 200);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  const Rect button = window.graph().findByIdentifier("menu")->frame();
  click(window, QPointF(button.midX(), button.midY()));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().menu() != nullptr; }));
  QMenu* menu = window.popups().menu();
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_FALSE(actions[3]->isChecked());
  EXPECT_FALSE(actions[2]->isEnabled());
  EXPECT_EQ(actions[2]->text(), "Archive");
  ASSERT_NE(actions[4]->menu(), nullptr);
  // It opens below its button.
  EXPECT_NEAR(menu->geometry().top() - window.mapToGlobal(QPoint(0, 0)).y(), button.maxY(), 1);
  // Down, Down: past the divider and the disabled item to Delete.
  sendKey(menu, Qt::Key_Down);
  sendKey(menu, Qt::Key_Down);
  EXPECT_EQ(menu->activeAction(), actions[3]);
  sendKey(menu, Qt::Key_Return);
  ASSERT_TRUE(serveUntil(main, [&] { return !ran.empty() && window.graph().presentedSurfaces().empty(); }));
  EXPECT_EQ(ran, (std::vector<std::string>{"Delete"}));
  EXPECT_EQ(window.popups().menu(), nullptr);
  // Escape closes it without running anything, and the menu can open again.
  click(window, QPointF(button.midX(), button.midY()));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().menu() != nullptr; }));
  sendKey(window.popups().menu(), Qt::Key_Escape);
  ASSERT_TRUE(serveUntil(main, [&] { return window.graph().presentedSurfaces().empty() && !window.popups().menu(); }));
  EXPECT_EQ(ran.size(), 1u);

  // A right click opens the context menu of the view under it, where the pointer is.
  const QPointF inside(button.midX(), button.maxY() + 40);
  QMouseEvent right(QEvent::MouseButtonPress, inside, window.mapToGlobal(inside), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &right);
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().menu() != nullptr; }));
  EXPECT_EQ(window.popups().menu()->geometry().topLeft(), window.mapToGlobal(inside.toPoint()));
  ASSERT_EQ(window.popups().menu()->actions().size(), 1);
  sendKey(window.popups().menu(), Qt::Key_Down);
  sendKey(window.popups().menu(), Qt::Key_Return);
  ASSERT_TRUE(serveUntil(main, [&] { return ran.size() == 2; }));
  EXPECT_EQ(ran.back(), "Copy");
}

TEST(Popups, ASheetIsAModalChildThatEscapeCloses) {
  platform::async::ScopedMainActor main;
  struct Screen {
    int* dismissed;
    bool operator==(const Screen&) const = default;
    AnyView body(ViewContext& context) const {
      auto open = context.state(false);
      auto* d = dismissed;
      return Button(Rectangle(Color{0.2, 0.4, 0.9, 1}).frame(100.0, 40.0), [open] { open.set(true); })
          .sheet(open.binding(), Text("Sheet").frame(200.0, 80.0), [d] { ++*d; })
          .accessibilityIdentifier("open")
          .frame(400.0, 300.0)
          .background(Rectangle(whiteColor));
    }
  };
  int dismissed = 0;
  ViewWindow window(Screen{&dismissed});
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  // The pointer rests over the window, so that the sheet, blocking it, takes the pointer from it.
  struct Entered final : QObject {
    bool entered = false;
    bool eventFilter(QObject*, QEvent* event) override {
      entered = entered || event->type() == QEvent::Enter;
      return false;
    }
  } pointer;
  window.installEventFilter(&pointer);
  QCursor::setPos(window.mapToGlobal(QPoint(200, 280)));
  ASSERT_TRUE(serveUntil(main, [&] { return pointer.entered; }));
  const Rect button = window.graph().findByIdentifier("open")->frame();
  click(window, QPointF(button.midX(), button.midY()));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1 && window.popups().windows()[0]->isExposed(); }));
  window.removeEventFilter(&pointer);
  QWindow* sheet = window.popups().windows()[0];
  EXPECT_EQ(sheet->modality(), Qt::WindowModal);
  EXPECT_EQ(sheet->transientParent(), &window);
  EXPECT_EQ(sheet->size(), QSize(240, 120));  // the content and its padding
  EXPECT_EQ(sheet->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0)), QPoint(80, 0));
  sendKey(sheet, Qt::Key_Escape);
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().empty(); }));
  EXPECT_EQ(dismissed, 1);
  EXPECT_TRUE(window.graph().presentedSurfaces().empty());
}

TEST(Popups, ASheetTallerThanItsWindowGrowsTheWindowAndStaysInsideIt) {
  platform::async::ScopedMainActor main;
  struct Screen {
    bool operator==(const Screen&) const = default;
    AnyView body(ViewContext& context) const {
      auto open = context.state(false);
      return Button(Rectangle(Color{0.2, 0.4, 0.9, 1}).frame(100.0, 40.0), [open] { open.set(true); })
          .sheet(open.binding(), Text("Add Provider").frame(300.0, 400.0))
          .accessibilityIdentifier("open")
          .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity})
          .background(Rectangle(whiteColor));
    }
  };
  ViewWindow window(Screen{});
  window.setGeometry(40, 40, 400, 300);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  const Rect button = window.graph().findByIdentifier("open")->frame();
  click(window, QPointF(button.midX(), button.midY()));
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1 && window.popups().windows()[0]->isExposed(); }));
  QWindow* sheet = window.popups().windows()[0];
  ASSERT_TRUE(serveUntil(main, [&] { return window.height() >= 440; }));
  EXPECT_EQ(sheet->size(), QSize(340, 440));  // the content and its padding
  const QRect owner(window.mapToGlobal(QPoint(0, 0)), window.size());
  EXPECT_TRUE(owner.contains(QRect(sheet->mapToGlobal(QPoint(0, 0)), sheet->size())));
  EXPECT_TRUE(window.screen()->availableGeometry().contains(owner));
  // Closed, the window goes back to its size.
  sendKey(sheet, Qt::Key_Escape);
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().empty(); }));
  EXPECT_TRUE(serveUntil(main, [&] { return window.size() == QSize(400, 300); }));
}

TEST(Popups, APopoverWiderThanTheScreenStaysInsideItsAvailableArea) {
  platform::async::ScopedMainActor main;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Screen {
    double width;
    bool operator==(const Screen&) const = default;
    AnyView body(ViewContext& context) const {
      auto open = context.state(true);
      return Text("Model")
          .frame(120.0, 24.0)
          .popover(open.binding(), Text("Providers and models").frame(width, 300.0))
          .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::bottomTrailing()})
          .background(Rectangle(whiteColor));
    }
  };
  // From near the screen's right edge, a popover as wide as the screen and more.
  ViewWindow window(Screen{double(screen.width()) + 200});
  window.setGeometry(screen.right() - 400, screen.bottom() - 300, 400, 300);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1 && window.popups().windows()[0]->isExposed(); }));
  QWindow* popover = window.popups().windows()[0];
  const QRect placed(popover->mapToGlobal(QPoint(0, 0)), popover->size());
  EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
}

TEST(Popups, ATooltipShowsAfterThePointerRestsAndHidesWhenItMovesOn) {
  platform::async::ScopedMainActor main;
  ViewWindow window(HStack({Rectangle(Color{0.9, 0.3, 0.3, 1}).frame(100.0, 100.0).help("Deletes the file"),
                            Rectangle(Color{0.3, 0.9, 0.3, 1}).frame(100.0, 100.0)},
                           {.spacing = 0})
                        .frame(200.0, 100.0));
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  auto move = [&](QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &event);
  };
  QElapsedTimer rested;
  rested.start();
  move({50, 50});
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1; }));
  EXPECT_GE(rested.elapsed(), qint64(tooltipDelaySeconds * 1000) - 5);
  QWindow* tip = window.popups().windows()[0];
  EXPECT_EQ(tip->type(), Qt::ToolTip);
  EXPECT_GT(tip->width(), 60);
  EXPECT_EQ(tip->mapToGlobal(QPoint(0, 0)), window.mapToGlobal(QPoint(50, 70)));
  move({150, 50});
  EXPECT_TRUE(window.popups().windows().empty());
  // Over a view without one, none shows.
  QElapsedTimer waited;
  waited.start();
  serveUntil(main, [&] { return waited.elapsed() > qint64(tooltipDelaySeconds * 1000) + 200; });
  EXPECT_TRUE(window.popups().windows().empty());
}

TEST(Popups, ATooltipAtTheScreensCornerStaysOnTheScreen) {
  platform::async::ScopedMainActor main;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ViewWindow window(Rectangle(Color{0.9, 0.3, 0.3, 1})
                        .frame(200.0, 100.0)
                        .help("Opens the file in the editor the workspace names for its type, beside the others"));
  // In the screen's bottom right corner.
  window.setGeometry(screen.right() + 1 - 200, screen.bottom() + 1 - 100, 200, 100);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  const QPointF at(190, 95);
  QMouseEvent move(QEvent::MouseMove, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QGuiApplication::sendEvent(&window, &move);
  ASSERT_TRUE(serveUntil(main, [&] { return window.popups().windows().size() == 1; }));
  QWindow* tip = window.popups().windows()[0];
  const QRect placed(tip->position(), tip->size());
  EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
  // Above the pointer, where there is no room below it.
  EXPECT_LT(placed.bottom(), window.mapToGlobal(at.toPoint()).y());
}

TEST(ViewWindow, TouchpadPinchesReachTheViewsAsTheFactorSinceTheyBegan) {
  platform::async::ScopedMainActor main;
  auto changes = std::make_shared<std::vector<double>>();
  auto ended = std::make_shared<std::optional<double>>();
  ViewWindow window(Rectangle(whiteColor)
                        .frame(200.0, 200.0)
                        .gesture(MagnificationGesture{.onChanged = [changes](double factor) { changes->push_back(factor); },
                                                      .onEnded = [ended](double factor) { *ended = factor; }}));
  window.resize(200, 200);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  const QPointF at(100, 100);
  auto pinch = [&](Qt::NativeGestureType type, double value) {
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, window.mapToGlobal(at), value, QPointF());
    QGuiApplication::sendEvent(&window, &event);
  };
  pinch(Qt::BeginNativeGesture, 0);
  pinch(Qt::ZoomNativeGesture, 0.004);  // under 1 %: not a pinch yet
  pinch(Qt::ZoomNativeGesture, 0.5);
  pinch(Qt::ZoomNativeGesture, 0.2);
  pinch(Qt::EndNativeGesture, 0);
  ASSERT_EQ(changes->size(), 2u);
  EXPECT_NEAR(changes->at(0), 1.004 * 1.5, 1e-9);
  EXPECT_NEAR(changes->at(1), 1.004 * 1.5 * 1.2, 1e-9);
  ASSERT_TRUE(ended->has_value());
  EXPECT_NEAR(**ended, 1.004 * 1.5 * 1.2, 1e-9);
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
  const Rect button = window.graph().findByIdentifier("toggle")->frame();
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
    return row ? row->frame().y : -1;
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
  const QString tree = readAccessibilityTree(main);
  ASSERT_FALSE(tree.isEmpty());
  for (const char* line : {"frame|Gallery", "label|Glass panel", "label|Shadowed card", "label|NEW", "label|代码审查已完成，发现三处需要修改的地方",
                           "label|הקובץ נשמר בהצלחה בתיקייה הראשית", "label|Refactored the parser and added tests 🎉",
                           "text|Message", "password text|API key"})
    EXPECT_TRUE(tree.contains(QString::fromUtf8(line))) << line << "\n" << tree.toStdString();
  // The API key field's text reaches no screen reader.
  EXPECT_FALSE(tree.contains(QStringLiteral("sk-gallery"))) << tree.toStdString();
}

TEST(ViewWindow, AScreenReaderFindsEachControlsRoleNameAndValue) {
  platform::async::ScopedMainActor main;
  struct Scene {
    const char* name;
    std::vector<const char*> lines;
  };
  const Scene scenes[] = {
      {"controls",
       {"push button|Save", "push button|Continue · 계속", "push button|trash",  // an icon-only button without a tooltip: its symbol
        "push button|Show", "push button|gear", "push button|Copy message content", "push button|Copied", "push button|Record",
        "text|Name", "reads|Name|Kivo workspace", "password text|API key", "text|Search skills",
        "reads|Search skills|terminal 終端", "push button|Clear", "push button|System · 系统", "push button|folder",
        "push button|日志"}},
      {"panels",
       {"label|Terminal · 終端", "label|A very long title cut to one line of the chip", "check box|Launch at login",
        "checked|Launch at login", "check box|Play sounds", "check box|自动保存 · שמירה אוטומטית", "push button|Previous",
        "push button|Play", "slider|Playback progress", "label|OUTPUT"}},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    ViewWindow window(*galleryScene(scene.name, ColorScheme::light));
    window.setTitle(scene.name);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
    const QString tree = readAccessibilityTree(main);
    ASSERT_FALSE(tree.isEmpty());
    for (const char* line : scene.lines) EXPECT_TRUE(tree.contains(QString::fromUtf8(line))) << line << "\n" << tree.toStdString();
    // Every button and switch has a name; an unchecked switch is not reported checked.
    EXPECT_FALSE(tree.contains(QStringLiteral("push button|\n")) || tree.contains(QStringLiteral("check box|\n"))) << tree.toStdString();
    EXPECT_FALSE(tree.contains(QStringLiteral("checked|Play sounds"))) << tree.toStdString();
    EXPECT_FALSE(tree.contains(QStringLiteral("sk-gallery"))) << tree.toStdString();
    if (std::string(scene.name) == "panels") {
      // The slider's value as its text: the position in minutes and seconds.
      QAccessibleInterface* slider = accessibleNamed(QAccessible::queryAccessibleInterface(&window), "Playback progress");
      ASSERT_TRUE(slider);
      EXPECT_EQ(slider->text(QAccessible::Value), QStringLiteral("1:23"));
    }
  }
}

// A control identified by its caller reaches a screen reader as its button, with no nameless
// group around it.
TEST(ViewWindow, AScreenReaderMeetsAnIdentifiedControlAsItsButton) {
  platform::async::ScopedMainActor main;
  int saves = 0;
  ViewWindow window(VStack({Text("Draft"),
                            AnyView(kivo_ui::AppButton("Save", std::nullopt, kivo_ui::AppButton::Style::primary,
                                                       kivo_ui::AppButton::Size::small, false, [&] { ++saves; }))
                                .accessibilityIdentifier("draft.save")})
                        .frame(200.0, 100.0)
                        .background(Rectangle(whiteColor)));
  window.setTitle("Identified");
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
  const QString tree = readAccessibilityTree(main);
  EXPECT_TRUE(tree.contains(QStringLiteral("frame|Identified\nlabel|Draft\npush button|Save\n"))) << tree.toStdString();
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
  QAccessibleInterface* save = accessibleNamed(root, QStringLiteral("Save"));
  ASSERT_TRUE(save);
  EXPECT_EQ(save->role(), QAccessible::Button);
  EXPECT_EQ(save->parent(), root);
  save->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(saves, 1);
}

TEST(ViewWindow, AScreenReaderFindsTheContentViewsRolesAndNames) {
  platform::async::ScopedMainActor main;
  struct Case {
    const char* scene;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"content",
       {"push button|Retry", "push button|New conversation", "push button|Advanced options", "label|·", "label|Today",
        "push button|Pretty", "push button|Raw", "label|Service Unavailable", "label|No response body"}},
      {"notices",
       {"progress bar|", "label|Loading models…", "label|请求失败", "label|עדכון זמין", "push button|Conversations, 12", "push button|会话历史",
        "label|API keys", "label|Arguments", "label|Drop files to attach"}},
      {"settings",
       {"push button|Agent server", "push button|Providers", "check box|Start with the editor", "label|Transport", "label|stdio",
        "password text|sk-…", "push button|显示 API Key", "push button|Copy API Key", "label|מחיקה אינה הפיכה", "push button|外观",
        "check box|Keep forever"}},
      {"glassviews", {"label|Context window", "label|12 480 tokens", "push button|Cloud provider", "label|Token Plan", "label|Hover me"}},
  };
  for (const auto& c : cases) {
    const char* scene = c.scene;
    SCOPED_TRACE(scene);
    ViewWindow window(*galleryScene(scene, ColorScheme::light));
    window.setTitle(scene);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(serveUntil(main, [&] { return window.isExposed(); }));
    const QString tree = readAccessibilityTree(main);
    ASSERT_FALSE(tree.isEmpty());
    for (const char* line : c.lines) EXPECT_TRUE(tree.contains(QString::fromUtf8(line))) << line << "\n" << tree.toStdString();
  }
}

}  // namespace
}  // namespace kivo::ui_qt
