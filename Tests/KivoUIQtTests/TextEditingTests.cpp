// Text fields edited by Qt's document and cursor inside a window on the offscreen platform: keys,
// selection, words, undo, composition, the binding, submit, the clipboard, and a secure field that
// lets its text out nowhere.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivoUICore/Clipboard.hpp"
#include "KivoUIQt/Clipboard.hpp"
#include "KivoUIQt/TextEditing.hpp"
#include "KivoUIQt/ViewWindow.hpp"
#include "QtTestSupport.hpp"

namespace kivo::ui_qt {
namespace {

using namespace ui_core;

// A clipboard in memory that can refuse writes.
struct FakeClipboard final : Clipboard {
  // When set, writeText still counts the attempt but returns false and leaves the earlier content
  // untouched.
  bool refuses = false;
  // Empty until a write succeeds or a test fills it directly, so nothing written can be told apart
  // from an empty string written.
  std::optional<std::string> content;
  // Counts attempts, refused ones included, so zero means that no write was even tried.
  int writes = 0;
  bool writeText(const std::string& text) override {
    ++writes;
    if (refuses) return false;
    content = text;
    return true;
  }
  std::optional<std::string> readText() const override { return content; }
};

// The devices the test's events come from. Left to the process: an event made without a device
// would make Qt's default devices, whose list is gone before the application they belong to at exit.
const QInputDevice* keyboard() {
  static const auto* device = new QInputDevice(QStringLiteral("test keyboard"), 1, QInputDevice::DeviceType::Keyboard);
  return device;
}
const QPointingDevice* mouseDevice() {
  // At most one point and three buttons; its id, 2, differs from the keyboard's 1.
  static const auto* device = new QPointingDevice(QStringLiteral("test mouse"), 2, QInputDevice::DeviceType::Mouse,
                                                  QPointingDevice::PointerType::Generic, QInputDevice::Capability::Position, 1, 3);
  return device;
}

// A plain field, a secure field and a multi-line editor, their text in strings the test reads: a
// window of their own, with the clipboard swapped for a fake.
struct Fields {
  // Declared first, so it exists before the window is built and is destroyed after it.
  platform::async::ScopedMainActor main;
  // Shared because the binding's closures keep the string too: the view and the test read and
  // write the same one.
  std::shared_ptr<std::string> plain = std::make_shared<std::string>();
  std::shared_ptr<std::string> secret = std::make_shared<std::string>();
  std::shared_ptr<std::string> notes = std::make_shared<std::string>();
  std::shared_ptr<int> submits = std::make_shared<int>(0);
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  // Declared last, so it is destroyed first, while the strings, the clipboard and the main actor
  // still exist.
  std::unique_ptr<ViewWindow> window;

  // Both closures hold the store by shared pointer, so the binding stays valid however long the
  // view keeps it. Being static, it also serves tests that build a window without a Fields.
  static Binding<std::string> bound(const std::shared_ptr<std::string>& store) {
    return Binding<std::string>([store] { return *store; }, [store](std::string v) { *store = std::move(v); }, store);
  }

  Fields() {
    testing::ensureApplication();
    // A local copy of the pointer lets the submit closures own the counter rather than capture
    // this.
    auto submits = this->submits;
    window = std::make_unique<ViewWindow>(
        VStack({TextField("Message", bound(plain)).onSubmit([submits] { ++*submits; }).accessibilityIdentifier("plain"),
                SecureField("API key", bound(secret)).onSubmit([submits] { ++*submits; }).accessibilityIdentifier("secret"),
                TextField("Notes", bound(notes), true).accessibilityIdentifier("notes").frame(std::nullopt, 60.0)},
               {.spacing = 10})
            .padding(10));
    window->resize(400, 200);
    // The fake is in place before any event is sent, so the tests' copy, cut and paste keys work
    // on it and not on the application's clipboard.
    window->textEditing().setClipboard(clipboard);
    window->refresh();
  }

  // The result is dereferenced unchecked, so the name must be one of the three identifiers set
  // above.
  NodeID id(const char* field) { return window->graph().findByIdentifier(field)->id; }
  // Also dereferenced unchecked: these tests ask for an editor only after start has focused its
  // field.
  FieldEditor& editor(const char* field) { return *window->textEditing().editor(id(field)); }
  // Focuses a field holding `text`, the caret at its end.
  void start(const char* field, const std::string& text) {
    *(std::string(field) == "secret" ? secret : std::string(field) == "notes" ? notes : plain) = text;
    // The string is already in the store here, so the refresh after the focus change works from
    // the new text. A test may call start again on the same window, even for the field that has
    // focus.
    window->graph().focus(id(field));
    window->refresh();
  }
  // sendEvent delivers synchronously, so the window has handled the event by the time this returns
  // and a test can check the outcome at once, without an event loop.
  void send(QEvent& event) { QCoreApplication::sendEvent(window.get(), &event); }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, 0, 0, 0, text, false, 1, keyboard());
    send(press);
  }
  // Sends one key press per UTF-16 unit, with key code 0 and the unit as its text. A character
  // outside the basic plane would arrive as two halves; the table below types none, and its emoji
  // are initial text instead.
  void type(const QString& text) {
    for (const QChar c : text) key(0, Qt::NoModifier, c);
  }
  QString selected(const char* field) { return editor(field).cursor().selectedText(); }
};

// One entry of a case's script. The key code decides how it is sent: 0 goes through Fields::type,
// anything else through Fields::key.
struct Step {
  int key = 0;
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  QString text;  // typed text (key 0) or the key's text
};
Step typed(const char* text) { return {0, Qt::NoModifier, QString::fromUtf8(text)}; }
Step press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { return {key, modifiers, {}}; }

TEST(TextEditing, KeysEditTheFieldAndWriteItsBinding) {
  const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
  struct Case {
    const char* name;
    const char* field;
    const char* initial;
    std::vector<Step> steps;
    const char* text;          // the binding afterwards
    const char* selection;     // the selected text afterwards
    int submits;
  };
  // Word moves, traced: in "one two three" the caret starts at 13, the first ctrl+left takes it to
  // 8 and the second to 4, so X gives "one Xtwo three". The toned emoji and flag are 16 bytes in
  // four code points but two graphemes, so two backspaces leave "a". In the secure field
  // ctrl+right goes from 0 straight to 7, past the space, so its word boundaries don't show.
  const Case cases[] = {
      {"typing appends at the caret", "plain", "", {typed("héllo wörld")}, "héllo wörld", "", 0},
      {"shift+arrows select by grapheme; typing replaces the selection", "plain", "hello",
       {press(Qt::Key_Left, shift), press(Qt::Key_Left, shift)}, "hello", "lo", 0},
      {"…and typing replaces it", "plain", "hello", {press(Qt::Key_Left, shift), press(Qt::Key_Left, shift), typed("p")}, "help", "", 0},
      {"ctrl+arrows move by word", "plain", "one two three", {press(Qt::Key_Left, ctrl), press(Qt::Key_Left, ctrl), typed("X")},
       "one Xtwo three", "", 0},
      {"ctrl+shift+arrows select words", "plain", "one two", {press(Qt::Key_Home), press(Qt::Key_Right, ctrl | shift)}, "one two", "one ", 0},
      {"home and end", "plain", "abc", {press(Qt::Key_Home), typed("<"), press(Qt::Key_End), typed(">")}, "<abc>", "", 0},
      {"backspace removes a whole grapheme: an accented letter", "plain", "ae\xCC\x81", {press(Qt::Key_Backspace)}, "a", "", 0},
      {"…a toned emoji and a flag", "plain", "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
       {press(Qt::Key_Backspace), press(Qt::Key_Backspace)}, "a", "", 0},
      {"delete removes the grapheme after the caret", "plain", "e\xCC\x81xy", {press(Qt::Key_Home), press(Qt::Key_Delete)}, "xy", "", 0},
      {"ctrl+backspace removes the word before the caret", "plain", "one two", {press(Qt::Key_Backspace, ctrl)}, "one ", "", 0},
      {"select all, then typing replaces everything", "plain", "abc", {press(Qt::Key_A, ctrl), typed("x")}, "x", "", 0},
      {"undo takes back the typing", "plain", "abc", {typed("de"), press(Qt::Key_Z, ctrl)}, "abc", "", 0},
      {"redo brings it back", "plain", "abc", {typed("de"), press(Qt::Key_Z, ctrl), press(Qt::Key_Z, ctrl | shift)}, "abcde", "", 0},
      {"return in a single line submits and inserts nothing", "plain", "query", {press(Qt::Key_Return)}, "query", "", 1},
      {"return in a multi-line editor starts a new line", "notes", "first", {press(Qt::Key_Return), typed("second")}, "first\nsecond", "", 0},
      {"up moves to the line above in a multi-line editor", "notes", "ab\ncd", {press(Qt::Key_Up), typed("X")}, "abX\ncd", "", 0},
      {"a secure field's word moves go to its ends", "secret", "abc def", {press(Qt::Key_Home), press(Qt::Key_Right, ctrl), typed("!")},
       "abc def!", "", 0},
      {"return in a secure field submits too", "secret", "key", {press(Qt::Key_Return)}, "key", "", 1},
  };
  // Each case gets a window, strings and submit counter of its own, so neither undo history nor a
  // count carries over to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fields fields;
    fields.start(c.field, c.initial);
    for (const Step& step : c.steps) {
      if (step.key == 0)
        fields.type(step.text);
      else
        fields.key(step.key, step.modifiers, step.text);
    }
    // The same choice as in start: any name but "secret" or "notes" means the plain field.
    const std::string& bound = std::string(c.field) == "secret" ? *fields.secret : std::string(c.field) == "notes" ? *fields.notes : *fields.plain;
    EXPECT_EQ(bound, c.text);
    EXPECT_EQ(fields.selected(c.field).toStdString(), c.selection);
    EXPECT_EQ(*fields.submits, c.submits);
  }
}

TEST(TextEditing, TheInputMethodComposesThenCommitsOrCancels) {
  // One input-method event: a composition, or a commit replacing `length` units from `from` (relative
  // to the caret); neither: the composition is cancelled.
  struct Ime {
    // With all defaults the event has no composition and no commit, which is how a case writes a
    // cancellation.
    const char* preedit = "";
    const char* commit = "";
    // Negative values reach back before the caret.
    int from = 0;
    int length = 0;
  };
  struct Case {
    const char* name;
    std::vector<Ime> events;
    const char* text;     // the binding afterwards
    const char* preedit;  // what is still being composed
  };
  // The last case, traced: the caret is at 6 in "Go to ", so -3 with length 3 removes "to " from 3
  // to 6, and "into " in its place gives "Go into ".
  const Case cases[] = {
      {"a composition is shown but not written", {{"とう"}}, "Go to ", "とう"},
      {"the commit writes it and ends the composition", {{"とう"}, {"", "東"}}, "Go to 東", ""},
      {"a cancelled composition leaves the text as it was", {{"とう"}, {}}, "Go to ", ""},
      {"a commit may replace text before the caret", {{"", "into ", -3, 3}}, "Go into ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fields fields;
    fields.start("plain", "Go to ");
    for (const Ime& ime : c.events) {
      QInputMethodEvent event(QString::fromUtf8(ime.preedit), {});
      // Set on every event: an empty commit with length 0 neither inserts nor removes anything.
      event.setCommitString(QString::fromUtf8(ime.commit), ime.from, ime.length);
      fields.send(event);
    }
    // The binding and the composition are checked apart, because text still being composed must
    // show only in the second.
    EXPECT_EQ(*fields.plain, c.text);
    EXPECT_EQ(fields.editor("plain").preedit().toStdString(), c.preedit);
  }
}

TEST(TextEditing, TheInputMethodIsAnsweredAndASecureFieldTellsItNothing) {
  Fields fields;
  // The window writes its answer into the event, and the lambda reads it back. A query left
  // unanswered yields an invalid QVariant, which converts to false, 0 or an empty string.
  auto query = [&](Qt::InputMethodQuery what) {
    QInputMethodQueryEvent event(what);
    fields.send(event);
    return event.value(what);
  };
  EXPECT_FALSE(query(Qt::ImEnabled).toBool());  // no field has focus

  fields.start("plain", "hello");
  // Moves the caret from 5 to 4 and leaves the anchor at 5, so the selection is "o" and the two
  // positions can be told apart below.
  fields.key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_TRUE(query(Qt::ImEnabled).toBool());
  EXPECT_EQ(query(Qt::ImSurroundingText).toString(), "hello");
  EXPECT_EQ(query(Qt::ImCursorPosition).toInt(), 4);
  EXPECT_EQ(query(Qt::ImAnchorPosition).toInt(), 5);
  EXPECT_EQ(query(Qt::ImCurrentSelection).toString(), "o");
  EXPECT_EQ(query(Qt::ImHints).toInt() & Qt::ImhHiddenText, 0);
  const QRectF caret = query(Qt::ImCursorRectangle).toRectF();
  const Rect frame = fields.window->graph().node(fields.id("plain"))->frame();
  // The caret rectangle is compared directly with the node's frame, so both must be in the same
  // coordinates.
  EXPECT_GT(caret.left(), frame.x + 10);  // after "hell"
  EXPECT_LT(caret.left(), frame.x + frame.width);
  EXPECT_GE(caret.top(), frame.y - 1);
  EXPECT_LE(caret.bottom(), frame.y + frame.height + 1);

  // A right-to-left text starts at the field's right edge.
  fields.start("plain", "שלום");
  // Home is the logical start, so the caret goes to the right edge and End takes it left. The
  // frame measured with "hello" is reused, which relies on the field's frame not depending on its
  // text.
  fields.key(Qt::Key_Home);
  EXPECT_NEAR(query(Qt::ImCursorRectangle).toRectF().left(), frame.x + frame.width - 1, 2);
  fields.key(Qt::Key_End);
  EXPECT_LT(query(Qt::ImCursorRectangle).toRectF().left(), frame.x + frame.width - 20);

  fields.start("secret", "hunter2");
  // Selects everything first; without a selection an empty ImCurrentSelection would prove nothing.
  fields.key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(query(Qt::ImEnabled).toBool());
  const int hidden = Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
  // All three bits must be set; other hints may be present as well.
  EXPECT_EQ(query(Qt::ImHints).toInt() & hidden, hidden);
  EXPECT_EQ(query(Qt::ImSurroundingText).toString(), "");
  EXPECT_EQ(query(Qt::ImCurrentSelection).toString(), "");
  EXPECT_EQ(query(Qt::ImTextBeforeCursor).toString(), "");
}

TEST(TextEditing, CopyCutAndPasteGoThroughTheClipboardAndASecureFieldCopiesNothing) {
  struct Case {
    const char* name;
    const char* field;
    bool refuses;
    int key;
    const char* text;       // the binding afterwards
    // The dash stands for an unset clipboard, since an empty string could be real content.
    const char* clipboard;  // what the clipboard holds afterwards ("-": nothing)
  };
  const Case cases[] = {
      {"copy puts the selection on the clipboard", "plain", false, Qt::Key_C, "copy me", "copy me"},
      {"cut moves it there", "plain", false, Qt::Key_X, "", "copy me"},
      {"a refused cut keeps the text", "plain", true, Qt::Key_X, "copy me", "-"},
      {"a secure field neither copies", "secret", false, Qt::Key_C, "copy me", "-"},
      {"…nor cuts", "secret", false, Qt::Key_X, "copy me", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fields fields;
    fields.clipboard->refuses = c.refuses;
    fields.start(c.field, "copy me");
    fields.key(Qt::Key_A, Qt::ControlModifier);
    fields.key(c.key, Qt::ControlModifier);
    EXPECT_EQ(std::string(c.field) == "secret" ? *fields.secret : *fields.plain, c.text);
    EXPECT_EQ(fields.clipboard->content.value_or("-"), c.clipboard);
    if (std::string(c.field) == "secret") {
      // Stronger than finding the clipboard empty: the secure field must not even attempt a write.
      EXPECT_EQ(fields.clipboard->writes, 0);
    }
  }
  // Paste inserts at the caret; a single line takes line breaks as spaces.
  Fields fields;
  fields.clipboard->content = "two\nlines";
  fields.start("plain", "[]");
  // Moves the caret from 2 to 1, between the brackets, so the paste has text on both sides.
  fields.key(Qt::Key_Left);
  fields.key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(*fields.plain, "[two lines]");
  // A refused write answers false, so no "Copied" is shown.
  fields.clipboard->refuses = true;
  fields.key(Qt::Key_A, Qt::ControlModifier);
  // Called directly because a key press gives the test no result. All 11 characters are selected,
  // so the false comes from the refusal and not from an empty selection.
  EXPECT_FALSE(fields.editor("plain").copy(*fields.clipboard));
}

TEST(TextEditing, TypedSecretsStayOutOfDumpsAndTheAccessibilityTree) {
  Fields fields;
  fields.start("secret", "");
  // Typed through key events, so the secret takes the editing path into the binding before the
  // dumps are searched.
  fields.type("hunter2");
  EXPECT_EQ(*fields.secret, "hunter2");
  EXPECT_EQ(fields.window->graph().dump().find("hunter2"), std::string::npos);
  EXPECT_EQ(fields.window->graph().accessibilityTree().dump().find("hunter2"), std::string::npos);
  EXPECT_EQ(fields.editor("secret").selectedText(), "");
}

TEST(TextEditing, PressingPlacesTheCaretAndDraggingSelects) {
  Fields fields;
  fields.start("plain", "drag across");
  const Rect frame = fields.window->graph().node(fields.id("plain"))->frame();
  const double y = frame.y + frame.height / 2;
  // All events share the field's middle height and vary only in x. The held buttons are passed
  // separately: left during press and move, none on release.
  auto mouse = [&](QEvent::Type type, double x, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(x, y), QPointF(x, y), QPointF(x, y), Qt::LeftButton, buttons, Qt::NoModifier, mouseDevice());
    fields.send(event);
  };
  mouse(QEvent::MouseButtonPress, frame.x + 1, Qt::LeftButton);
  // start left the caret at the end, so 0 shows that the press moved it.
  EXPECT_EQ(fields.editor("plain").cursor().position(), 0);
  // Two units inside the right edge lies beyond the last letter, so the drag covers the whole
  // text.
  mouse(QEvent::MouseMove, frame.x + frame.width - 2, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, frame.x + frame.width - 2, Qt::NoButton);
  EXPECT_EQ(fields.selected("plain"), "drag across");
}

TEST(TextEditing, TheFocusedCaretBlinksUnlessMotionIsReduced) {
  for (const bool reduce : {false, true}) {
    SCOPED_TRACE(reduce ? "reduced motion" : "motion");
    platform::async::ScopedMainActor main;
    testing::ensureApplication();
    EnvironmentValues environment;
    environment.systemReduceMotion = reduce;
    auto text = std::make_shared<std::string>("caret");
    ViewWindow window(TextField("Message", Fields::bound(text)).accessibilityIdentifier("field"), environment);
    window.resize(200, 40);
    window.refresh();
    EXPECT_FALSE(window.textEditing().caretBlinks());  // nothing has focus
    window.graph().focus(window.graph().findByIdentifier("field")->id);
    window.refresh();
    // Reduced motion stops the blinking but must not hide the caret, hence the check below that it
    // is shown in both runs.
    EXPECT_EQ(window.textEditing().caretBlinks(), !reduce);
    EXPECT_TRUE(window.textEditing().focusedEditor()->caretShown());
  }
}

TEST(Clipboard, QtClipboardTakesAndGivesBackText) {
  testing::ensureApplication();
  QtClipboard clipboard;
  EXPECT_TRUE(clipboard.writeText("kivo 📋"));
  EXPECT_EQ(clipboard.readText().value_or(""), "kivo 📋");
  // Read through Qt as well, so the text is known to be on the application's clipboard and not
  // merely remembered by the wrapper. The emoji also tests the conversion between UTF-8 and Qt's
  // UTF-16.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "kivo 📋");
}

}  // namespace
}  // namespace kivo::ui_qt
