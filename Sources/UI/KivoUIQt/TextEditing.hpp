#pragma once

// Text fields edited by Qt: each field of a view graph gets a QTextDocument and a QTextCursor that
// do the editing (selection, undo and redo, moves by grapheme, word, line and document, input-method
// composition); the edited text goes to the field's binding, which stays the text's only holder.

#include <QFont>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "KivoUICore/DisplayList.hpp"
#include "KivoUICore/Geometry.hpp"

class QEvent;
class QInputMethodEvent;
class QKeyEvent;
class QPainter;
class QTextLayout;
class QTimer;

namespace kivo::ui_core {
class Clipboard;
class ViewGraph;
}  // namespace kivo::ui_core

namespace kivo::ui_qt {

// One field's editor. A secure field shows a bullet for every grapheme, answers the input method
// with no surrounding text and asks it for hidden, sensitive, unpredicted input; its text is never
// copied or cut.
class FieldEditor {
 public:
  FieldEditor(bool secure, bool multiline);

  bool secure() const { return secure_; }
  bool multiline() const { return multiline_; }
  // The document's text (paragraphs joined by "\n").
  QString text() const;
  // Takes the binding's text: the cursor goes to its end and the undo history starts afresh.
  void setText(const QString& text);
  const QTextCursor& cursor() const { return cursor_; }
  QString selectedText() const;  // empty for a secure field
  const QString& preedit() const { return preedit_; }

  // A key of the field's own (typing, moves, selection, deletion, undo, select all). Copy, cut and
  // paste need the clipboard; Return in a single-line field and Tab are left to the views.
  bool keyPress(const QKeyEvent& event, ui_core::Clipboard* clipboard);
  void inputMethod(const QInputMethodEvent& event);
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const;
  // Copy and cut answer whether the clipboard took the text; a secure field copies nothing and
  // answers false. Cut removes the selection only once the clipboard has it.
  bool copy(ui_core::Clipboard& clipboard) const;
  bool cut(ui_core::Clipboard& clipboard);
  bool paste(ui_core::Clipboard& clipboard);
  void undo();
  void redo();
  void selectAll();
  // Places the caret at a point of the field (root coordinates), extending the selection when asked.
  void moveTo(ui_core::Point point, bool extend);
  // The document position drawn nearest a point (root coordinates).
  int positionAt(ui_core::Point point) const;

  // For screen readers: the text, a bullet for each grapheme of a secure field's (never its
  // text); their offsets count in it, and map to and from the document's positions.
  QString readerText() const;
  int readerOffset(int position) const;
  int documentPosition(int offset) const;
  // Replaces the document's range [start, end) with `text`, taken as typed (undone as one step).
  void replace(int start, int end, const QString& text);
  void select(int anchor, int position);
  // Where the character at a document position is drawn, in root coordinates.
  QRectF characterRect(int position) const;

  // Where the field lies (root coordinates) and how it draws; the graph's layout sets them.
  void setGeometry(const ui_core::Rect& frame, const QFont& font);
  // Draws the text or prompt, the selection, the composed text underlined and, when focused, the
  // caret, through QTextLayout as every other text.
  void draw(QPainter& painter, const ui_core::DisplayItem& item, bool focused, ui_core::ColorScheme scheme) const;
  // The caret's rectangle in root coordinates.
  QRectF caretRect() const;
  // Whether the caret is in its lit half of a blink (always, when it does not blink).
  void setCaretShown(bool shown);
  bool caretShown() const { return caretShown_; }
  // Grows whenever what the field draws changes.
  quint64 revision() const { return revision_; }

 private:
  struct Shown;
  Shown shown() const;
  std::unique_ptr<QTextLayout> shape(const Shown& shown, const ui_core::Rect& rect, QPointF* origin) const;
  bool move(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode);
  void deleteTo(QTextCursor::MoveOperation operation);
  void insert(QString text);
  void changed() { ++revision_; }

  bool secure_;
  bool multiline_;
  QTextDocument document_;
  QTextCursor cursor_;
  QString preedit_;
  int preeditCursor_ = 0;
  ui_core::Rect frame_;
  QFont font_;
  bool caretShown_ = true;
  mutable double scroll_ = 0;  // how far a long single line is scrolled to keep the caret in sight
  quint64 revision_ = 0;
};

// The editors of one graph's fields, kept with the tree: sync() after each layout makes editors for
// new fields, drops those of fields gone and takes the bindings' text; every edit writes the field's
// binding through the graph. Keys, input-method events and presses go to the focused field.
class TextEditing {
 public:
  TextEditing(ui_core::ViewGraph& graph, std::shared_ptr<ui_core::Clipboard> clipboard);
  ~TextEditing();

  void sync();
  // After the display list is made (after sync): where each field is drawn in the window, its
  // transforms applied (an offset, a transition), which is where presses, the caret and the
  // repaints of its text go.
  void place(const ui_core::DisplayList& list);
  void setClipboard(std::shared_ptr<ui_core::Clipboard> clipboard) { clipboard_ = std::move(clipboard); }
  FieldEditor* editor(ui_core::NodeID field);
  FieldEditor* focusedEditor();
  // Edits a field from outside its keys (a screen reader's insert, delete or replace) and writes
  // its binding; false when the field cannot be edited now (gone, disabled).
  bool edit(ui_core::NodeID field, const std::function<void(FieldEditor&)>& change);

  // Each answers whether the focused field took the event (the window then refreshes).
  bool keyPress(const QKeyEvent& event);
  // InputMethod and InputMethodQuery events sent to the window.
  bool event(QEvent* event);
  bool pointerPressed(ui_core::Point point, bool extend);
  bool pointerDragged(ui_core::Point point);
  void pointerReleased() { dragging_ = 0; }

  // Draws a field's display item (the painter's hook for fields).
  void draw(QPainter& painter, const ui_core::DisplayItem& item, ui_core::ColorScheme scheme) const;
  // The frames of the fields whose drawing changed since the last call (focus, text, caret, ...).
  std::vector<ui_core::Rect> takeChanged();
  // Before a frame is painted (after sync): tells the platform's input method about a new focus or caret, and blinks the
  // focused field's caret, lit again after every change. The caret holds still under reduced
  // motion and where nothing repaints (offscreen pictures).
  void afterFrame();
  // Asks the window for a frame (a blink).
  void setRepaintHandler(std::function<void()> repaint) { repaint_ = std::move(repaint); }
  bool caretBlinks() const;

 private:
  FieldEditor* editing(ui_core::NodeID field);
  // The edited text to the binding, when it changed.
  void written(ui_core::NodeID field);

  ui_core::ViewGraph& graph_;
  std::shared_ptr<ui_core::Clipboard> clipboard_;
  struct Kept {
    std::unique_ptr<FieldEditor> editor;
    QString written;  // the text last taken from or written to the binding
    quint64 drawn = ~quint64(0);
    bool drawnFocused = false;
    std::optional<ui_core::Rect> shownAt;  // where the display list draws it, in window coordinates
    QFont font;
  };
  std::map<ui_core::NodeID, Kept> editors_;
  void blink();

  std::function<void()> repaint_;
  std::unique_ptr<QTimer> blink_;
  ui_core::NodeID dragging_ = 0;
  ui_core::NodeID lastFocused_ = 0;
  quint64 lastCaretRevision_ = 0;
};

}  // namespace kivo::ui_qt
