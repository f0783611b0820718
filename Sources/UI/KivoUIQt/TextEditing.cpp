/*
 * Edits the text fields of a view graph. Each field has a FieldEditor, whose QTextDocument holds
 * the text and undo history, with a cursor and the input method's composition beside it; drawing
 * and hit testing both shape the shown text afresh. TextEditing keeps the editors by node id:
 * sync() matches them to the graph and takes in the bound text, and place() moves them to where
 * the display list draws them. Keys, input method events and pointer presses go to the focused
 * field, and written() sends changed text back to the graph. takeChanged() then names the areas to
 * repaint, and afterFrame() updates the input method and the caret's blinking.
 */
#include "KivoUIQt/TextEditing.hpp"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "KivoUICore/Clipboard.hpp"
#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/EmojiRuns.hpp"
#include "KivoUIQt/QtTextMeasurer.hpp"

namespace kivo::ui_qt {
namespace {

using ui_core::Node;
using ui_core::NodeID;
using ui_core::NodeKind;
using ui_core::TextFieldSpec;

// One UTF-16 unit, so a masked text is as long as it has graphemes, and an offset into it counts
// graphemes.
constexpr QChar bullet(0x2022);

QColor qcolor(const ui_core::Color& c) {
  return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.opacity));
}

// Where grapheme clusters start and end in `text`: 0, ..., text.size().
std::vector<int> graphemeBoundaries(const QString& text) {
  // The leading 0 is there for empty text too, which gives {0} and a count of zero. An "e" with a
  // combining accent followed by "x" gives {0, 2, 3}: two graphemes in three units.
  std::vector<int> out{0};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
    if (at > out.back()) out.push_back(int(at));
  return out;
}

qsizetype graphemeCount(const QString& text) { return qsizetype(graphemeBoundaries(text).size()) - 1; }

// What a field shows for a part of its text: bullets for a secure field's graphemes.
QString masked(const QString& text, bool secure) { return secure ? QString(graphemeCount(text), bullet) : text; }

// Single-line fields take line breaks as spaces; multi-line fields take every break as "\n".
QString normalisedInput(QString text, bool multiline) {
  // The pair goes first; otherwise "a\r\nb" would end up with two breaks instead of one.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  for (const QChar breakChar : {QChar('\r'), QChar(QChar::ParagraphSeparator), QChar(QChar::LineSeparator)})
    text.replace(breakChar, QChar('\n'));
  if (!multiline) text.replace(QChar('\n'), QChar(' '));
  return text;
}

// QTextDocument separates paragraphs with U+2029. The swap is one unit for one unit, so offsets
// into the result are also document positions, which the rest of the editor relies on.
QString plain(QString raw) { return raw.replace(QChar(QChar::ParagraphSeparator), QChar('\n')); }

}  // namespace

// ---- one field ------------------------------------------------------------------------------------

// The field as drawn: its text (masked, with the composition at the caret) and where the caret,
// selection and composition fall in it.
struct FieldEditor::Shown {
  // All offsets below count UTF-16 units of this text, not document positions; the two differ once
  // the text is masked or a composition is in it.
  QString text;
  int caret = 0;
  int selectionStart = 0;
  int selectionEnd = 0;
  int preeditStart = 0;
  int preeditLength = 0;
};

FieldEditor::FieldEditor(bool secure, bool multiline) : secure_(secure), multiline_(multiline), cursor_(&document_) {
  // A margin would narrow the document's lines, and they would break elsewhere than the lines
  // shape() makes.
  document_.setDocumentMargin(0);
  document_.setUndoRedoEnabled(true);
  QTextOption wrapping;  // the document's lines break where the drawn ones do, for up and down
  wrapping.setWrapMode(multiline ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  document_.setDefaultTextOption(wrapping);
  document_.documentLayout();  // made now, so the cursor finds lines for up, down and line ends
}

QString FieldEditor::text() const { return plain(document_.toRawText()); }

// Replaces everything: selection and composition are dropped and the caret goes to the end. That
// is why sync() calls it only when the bound text really differs.
void FieldEditor::setText(const QString& text) {
  document_.setPlainText(text);  // the undo history starts afresh
  cursor_ = QTextCursor(&document_);
  cursor_.movePosition(QTextCursor::End);
  preedit_.clear();
  preeditCursor_ = 0;
  changed();
}

QString FieldEditor::selectedText() const { return secure_ ? QString() : plain(cursor_.selectedText()); }

void FieldEditor::setGeometry(const ui_core::Rect& frame, const QFont& font) {
  // sync() and place() come here again and again with the same values; without this test each of
  // those calls would count as a change.
  if (frame == frame_ && font == font_) return;
  frame_ = frame;
  font_ = font;
  document_.setDefaultFont(font);
  // The wrap width matches shape(), so up and down in the document follow the drawn lines; -1
  // means no limit.
  document_.setTextWidth(multiline_ ? frame.width : -1);
  changed();
}

// Puts the composition in at the caret and translates positions. In a secure field with "abc", the
// caret at 2 and a composition "xy" whose own cursor is at 1, the text is five bullets,
// preeditStart is 2, preeditLength 2 and the caret 3.
FieldEditor::Shown FieldEditor::shown() const {
  const QString all = text();
  const int caret = cursor_.position();
  const QString before = masked(all.left(caret), secure_);
  const QString composing = masked(preedit_, secure_);
  Shown s;
  s.text = before + composing + masked(all.mid(caret), secure_);
  // Done after the offsets' parts are measured and one unit for one, so no offset moves.
  // QTextLayout starts a new line at U+2028.
  s.text.replace(QChar('\n'), multiline_ ? QChar(QChar::LineSeparator) : QChar(' '));  // one line shows a break as a space
  s.preeditStart = int(before.size());
  s.preeditLength = int(composing.size());
  s.caret = s.preeditStart + int(masked(preedit_.left(preeditCursor_), secure_).size());
  // Maps a document position to the shown text. Positions after the caret also skip the
  // composition: in the example above, document position 3 becomes 2 + 2 + 1 = 5.
  auto at = [&](int position) {
    if (position <= caret) return int(masked(all.left(position), secure_).size());
    return int(before.size() + composing.size() + masked(all.mid(caret, position - caret), secure_).size());
  };
  s.selectionStart = at(cursor_.selectionStart());
  s.selectionEnd = at(cursor_.selectionEnd());
  return s;
}

// Lays out the shown text and gives, through `origin`, where its top left corner goes. Drawing,
// caretRect(), positionAt() and characterRect() all use it, so what is clicked matches what is
// seen. For a single line it also updates scroll_, although it is const.
std::unique_ptr<QTextLayout> FieldEditor::shape(const Shown& s, const ui_core::Rect& rect, QPointF* origin) const {
  auto layout = std::make_unique<QTextLayout>(s.text, font_);
  QTextOption option;
  // The first strong character sets the direction; a right-to-left text starts at the right edge.
  const bool rightToLeft = s.text.isRightToLeft();
  option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  option.setAlignment(rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
  option.setWrapMode(multiline_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout->setTextOption(option);
  QList<QTextLayout::FormatRange> formats = secure_ ? QList<QTextLayout::FormatRange>() : emojiFormats(s.text);
  if (s.preeditLength > 0) {
    QTextCharFormat underlined;
    underlined.setFontUnderline(true);
    formats.append({s.preeditStart, s.preeditLength, underlined});
  }
  layout->setFormats(formats);
  layout->beginLayout();
  double y = 0;
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    // A multi-line field narrower than one unit still gets a positive width. The huge width for a
    // single line is only for measuring.
    line.setLineWidth(multiline_ ? std::max(1.0, rect.width) : 1e6);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout->endLayout();
  if (multiline_) {
    *origin = QPointF(rect.x, rect.y);
    return layout;
  }
  // One line, centred in the field, scrolled so the caret stays inside it. The line is laid out
  // as wide as the text, so a right-to-left text that fits ends at the field's right edge.
  QTextLine line = layout->lineAt(0);
  const double natural = line.naturalTextWidth();
  // Laid out a second time at its natural width, because right-aligned text in the huge first line
  // would sit at that line's far end.
  layout->beginLayout();
  line = layout->createLine();
  line.setLineWidth(natural);
  layout->endLayout();
  const double caretX = line.cursorToX(s.caret);
  // One unit is kept free for the caret behind the last character. With a width of 101, room is
  // 100: a caret at 250 in a text 250 wide scrolls to 150, and moving it back to 120 scrolls to
  // 120.
  const double room = std::max(1.0, rect.width - 1);
  const double start = rightToLeft && natural < room ? room - natural : 0;
  if (caretX - scroll_ > room) scroll_ = caretX - room;
  if (caretX < scroll_) scroll_ = caretX;
  // After a deletion the old scroll can lie beyond the shorter text; the clamp pulls it back so no
  // gap stays at the end.
  scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, natural - room));
  *origin = QPointF(rect.x + start - scroll_, rect.y + (rect.height - line.height()) / 2);
  return layout;
}

// A paint that is not a plain colour falls back to black. The clip is a little wider than the
// field, so a caret at the edge is not cut off.
void FieldEditor::draw(QPainter& painter, const ui_core::DisplayItem& item, bool focused, ui_core::ColorScheme scheme) const {
  const QColor color = qcolor(std::holds_alternative<ui_core::Color>(item.paint) ? std::get<ui_core::Color>(item.paint)
                                                                                  : ui_core::blackColor);
  const Shown s = shown();
  painter.save();
  painter.setClipRect(QRectF(item.rect.x, item.rect.y, item.rect.width, item.rect.height).adjusted(-2, -3, 2, 3),
                      Qt::IntersectClip);
  QPointF origin;
  if (s.text.isEmpty()) {
    // The prompt, dimmed, under the caret.
    Shown prompt;
    // Set directly and not through shown(), so the prompt stays readable in a secure field as
    // well.
    prompt.text = QString::fromStdString(item.name);
    const auto layout = shape(prompt, item.rect, &origin);
    QColor dimmed = color;
    dimmed.setAlphaF(color.alphaF() * 0.4f);
    painter.setPen(dimmed);
    layout->draw(&painter, origin);
  }
  // Shaped even when the text is empty: the caret below needs this layout and its origin, not the
  // prompt's.
  const auto layout = shape(s, item.rect, &origin);
  if (!s.text.isEmpty()) {
    QList<QTextLayout::FormatRange> selections;
    if (focused && s.selectionEnd > s.selectionStart) {
      QTextCharFormat selected;
      selected.setBackground(scheme == ui_core::ColorScheme::dark ? QColor::fromRgbF(0.04f, 0.52f, 1.0f, 0.45f)
                                                                  : QColor::fromRgbF(0.0f, 0.48f, 1.0f, 0.28f));
      selections.append({s.selectionStart, s.selectionEnd - s.selectionStart, selected});
    }
    painter.setPen(color);
    layout->draw(&painter, origin, selections);
  }
  if (focused && caretShown_) {
    painter.setPen(color);
    layout->drawCursor(&painter, origin, s.caret, 1);
  }
  painter.restore();
}

// Falls back to a caret of the font's height at the field's corner when the layout has no line for
// the position.
QRectF FieldEditor::caretRect() const {
  const Shown s = shown();
  QPointF origin;
  const auto layout = shape(s, frame_, &origin);
  const QTextLine line = layout->lineForTextPosition(s.caret);
  if (!line.isValid()) return QRectF(frame_.x, frame_.y, 1, QFontMetricsF(font_).height());
  return QRectF(origin.x() + line.cursorToX(s.caret), origin.y() + line.y(), 1, line.height());
}

void FieldEditor::setCaretShown(bool shown) {
  // afterFrame() asks for a lit caret on frame after frame; only a real switch may count as a
  // change.
  if (shown == caretShown_) return;
  caretShown_ = shown;
  changed();
}

// Returns true even when the cursor could not move, so an arrow key at the end of the text is
// still taken by the field.
bool FieldEditor::move(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode) {
  cursor_.movePosition(operation, mode);
  changed();
  return true;
}

// A selection is deleted as it is, whatever the operation; only without one does the operation
// choose what goes. At the start of the text a backspace selects nothing and removes nothing.
void FieldEditor::deleteTo(QTextCursor::MoveOperation operation) {
  // Moves go by grapheme, so a backspace removes a whole emoji or an accented letter.
  if (!cursor_.hasSelection()) cursor_.movePosition(operation, QTextCursor::KeepAnchor);
  cursor_.removeSelectedText();
  changed();
}

// insertText() replaces a selection, so typing, pasting and replace() all overwrite what is
// selected.
void FieldEditor::insert(QString text) {
  cursor_.insertText(normalisedInput(std::move(text), multiline_));
  changed();
}

void FieldEditor::undo() {
  document_.undo(&cursor_);
  changed();
}

void FieldEditor::redo() {
  document_.redo(&cursor_);
  changed();
}

void FieldEditor::selectAll() {
  cursor_.select(QTextCursor::Document);
  changed();
}

bool FieldEditor::copy(ui_core::Clipboard& clipboard) const {
  if (secure_ || !cursor_.hasSelection()) return false;
  return clipboard.writeText(selectedText().toStdString());
}

bool FieldEditor::cut(ui_core::Clipboard& clipboard) {
  // The text is removed only once the clipboard has taken it; a secure field or an empty selection
  // fails here too.
  if (!copy(clipboard)) return false;
  cursor_.removeSelectedText();
  changed();
  return true;
}

bool FieldEditor::paste(ui_core::Clipboard& clipboard) {
  const auto text = clipboard.readText();
  // Returning before insert() keeps the selection when there is nothing to paste.
  if (!text || text->empty()) return false;
  insert(QString::fromStdString(*text));
  return true;
}

// Returns whether the field took the key; false leaves it to the caller. The order matters:
// shortcuts, moves and deletions are tried before the key's text is inserted as typing.
bool FieldEditor::keyPress(const QKeyEvent& event, ui_core::Clipboard* clipboard) {
  using QK = QKeySequence;
  using Op = QTextCursor::MoveOperation;
  if (event.matches(QK::Undo)) {
    undo();
    return true;
  }
  if (event.matches(QK::Redo)) {
    redo();
    return true;
  }
  if (event.matches(QK::SelectAll)) {
    selectAll();
    return true;
  }
  // The field takes its clipboard keys whether or not the clipboard takes the text.
  if (event.matches(QK::Copy)) {
    if (clipboard) copy(*clipboard);
    return true;
  }
  if (event.matches(QK::Cut)) {
    if (clipboard) cut(*clipboard);
    return true;
  }
  if (event.matches(QK::Paste)) {
    if (clipboard) paste(*clipboard);
    return true;
  }

  // A secure field's words are not shown, so word moves go to its ends.
  const Op nextWord = secure_ ? QTextCursor::End : QTextCursor::NextWord;
  const Op previousWord = secure_ ? QTextCursor::Start : QTextCursor::PreviousWord;
  // A bound text may contain breaks that a single-line field shows as spaces, so there these moves
  // go to the ends of the whole text and not of one document line.
  const Op lineStart = multiline_ ? QTextCursor::StartOfLine : QTextCursor::Start;
  const Op lineEnd = multiline_ ? QTextCursor::EndOfLine : QTextCursor::End;
  const bool rightToLeft = text().isRightToLeft();
  struct Move {
    QK::StandardKey key;
    Op operation;
    bool select;
  };
  // Arrows move visually: left is forward in a right-to-left text.
  const Op forward = rightToLeft ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter;
  const Op backward = rightToLeft ? QTextCursor::NextCharacter : QTextCursor::PreviousCharacter;
  const Move moves[] = {
      {QK::MoveToNextChar, forward, false},           {QK::MoveToPreviousChar, backward, false},
      {QK::SelectNextChar, forward, true},            {QK::SelectPreviousChar, backward, true},
      {QK::MoveToNextWord, nextWord, false},          {QK::MoveToPreviousWord, previousWord, false},
      {QK::SelectNextWord, nextWord, true},           {QK::SelectPreviousWord, previousWord, true},
      {QK::MoveToStartOfLine, lineStart, false},      {QK::MoveToEndOfLine, lineEnd, false},
      {QK::SelectStartOfLine, lineStart, true},       {QK::SelectEndOfLine, lineEnd, true},
      {QK::MoveToStartOfDocument, QTextCursor::Start, false}, {QK::MoveToEndOfDocument, QTextCursor::End, false},
      {QK::SelectStartOfDocument, QTextCursor::Start, true},  {QK::SelectEndOfDocument, QTextCursor::End, true},
  };
  for (const Move& m : moves)
    if (event.matches(m.key)) return move(m.operation, m.select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
  if (multiline_) {
    const Move lines[] = {{QK::MoveToNextLine, QTextCursor::Down, false}, {QK::MoveToPreviousLine, QTextCursor::Up, false},
                          {QK::SelectNextLine, QTextCursor::Down, true}, {QK::SelectPreviousLine, QTextCursor::Up, true}};
    for (const Move& m : lines)
      if (event.matches(m.key)) return move(m.operation, m.select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
  }
  // Shift and the keypad do not count as modifiers: Shift+Backspace deletes and Shift+Return
  // breaks the line in a multi-line field, while Ctrl+Return is left to the caller.
  const auto modifiers = event.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
  const struct {
    bool matches;
    Op operation;
  } deletions[] = {
      {event.matches(QK::Delete), QTextCursor::NextCharacter},
      {event.matches(QK::DeleteStartOfWord), previousWord},
      {event.matches(QK::DeleteEndOfWord), nextWord},
      {event.key() == Qt::Key_Backspace && modifiers == Qt::NoModifier, QTextCursor::PreviousCharacter},
  };
  for (const auto& d : deletions)
    if (d.matches) {
      deleteTo(d.operation);
      return true;
    }
  if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
    if (!multiline_ || modifiers != Qt::NoModifier) return false;  // a single line submits
    insert(QStringLiteral("\n"));
    return true;
  }
  if (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab || event.key() == Qt::Key_Escape) return false;
  const QString typed = event.text();
  if (typed.isEmpty() || (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) return false;
  // An emoji beyond U+FFFF arrives as two surrogate halves, neither printable by itself, so the
  // halves are let through.
  for (const QChar c : typed)
    if (!c.isPrint() && !c.isSurrogate()) return false;
  insert(typed);
  return true;
}

// Applies an event in the order Qt defines: first the committed text, then the new composition,
// then its attributes. The composition stays in preedit_ and out of the document, so text() and
// the undo history do not see it. An event with nothing in it ends a composition.
void FieldEditor::inputMethod(const QInputMethodEvent& event) {
  // An empty commit string with a replacement length is a pure deletion and has to go the same
  // way.
  const bool replaces = !event.commitString().isEmpty() || event.replacementLength() > 0;
  cursor_.beginEditBlock();
  if (replaces) {
    // The range is relative to the caret: at 5, a start of -3 with length 3 replaces positions 2
    // to 5. Without a range the commit replaces the selection, if there is one.
    if (event.replacementLength() > 0 || event.replacementStart() != 0) {
      // characterCount() includes the final paragraph separator, so the last valid cursor position
      // is one less.
      const int end = document_.characterCount() - 1;
      const int start = std::clamp(cursor_.position() + event.replacementStart(), 0, end);
      cursor_.setPosition(start);
      cursor_.setPosition(std::clamp(start + event.replacementLength(), 0, end), QTextCursor::KeepAnchor);
    }
    cursor_.insertText(normalisedInput(event.commitString(), multiline_));
  } else if (!event.preeditString().isEmpty() && cursor_.hasSelection()) {
    cursor_.removeSelectedText();  // composing replaces the selection
  }
  cursor_.endEditBlock();
  preedit_ = event.preeditString();
  // Without a cursor attribute the caret stands at the end of the composition.
  preeditCursor_ = int(preedit_.size());
  for (const auto& attribute : event.attributes()) {
    if (attribute.type == QInputMethodEvent::Cursor) {
      preeditCursor_ = std::clamp(attribute.start, 0, int(preedit_.size()));
    } else if (attribute.type == QInputMethodEvent::Selection && preedit_.isEmpty()) {
      // Selection offsets count from the caret's paragraph, as the positions and surrounding text
      // reported by inputMethodQuery() do.
      const int block = cursor_.block().position(), end = document_.characterCount() - 1;
      cursor_.setPosition(std::clamp(block + attribute.start, 0, end));
      cursor_.setPosition(std::clamp(block + attribute.start + attribute.length, 0, end), QTextCursor::KeepAnchor);
    }
  }
  changed();
}

QVariant FieldEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
  const QTextBlock block = cursor_.block();
  const int inBlock = cursor_.positionInBlock();
  switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImReadOnly: return false;
    case Qt::ImHints: {
      Qt::InputMethodHints hints = Qt::ImhNone;
      if (secure_) hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
      if (multiline_) hints |= Qt::ImhMultiLine;
      return int(hints);
    }
    case Qt::ImCursorRectangle: return caretRect();
    case Qt::ImAnchorRectangle: return caretRect();
    case Qt::ImFont: return font_;
    case Qt::ImCursorPosition: return inBlock;
    case Qt::ImAbsolutePosition: return cursor_.position();
    // An anchor in another paragraph is clamped into this one: with the paragraph at 10 and the
    // anchor at 3, the answer is 0. The length includes the separator, hence the minus one.
    case Qt::ImAnchorPosition: return std::clamp(cursor_.anchor() - block.position(), 0, block.length() - 1);
    // A secure field tells the input method nothing of its text.
    case Qt::ImSurroundingText: return secure_ ? QString() : block.text();
    case Qt::ImCurrentSelection: return selectedText();
    case Qt::ImTextBeforeCursor: return secure_ ? QString() : block.text().left(inBlock);
    case Qt::ImTextAfterCursor: return secure_ ? QString() : block.text().mid(inBlock);
    default: return {};
  }
}

int FieldEditor::positionAt(ui_core::Point point) const {
  const Shown s = shown();
  QPointF origin;
  const auto layout = shape(s, frame_, &origin);
  QTextLine line = layout->lineAt(0);
  // Picks the last line whose top is at or above the point. A point above the text keeps the first
  // line, one below it gets the last.
  for (int i = 0; i < layout->lineCount(); ++i)
    if (point.y >= origin.y() + layout->lineAt(i).y()) line = layout->lineAt(i);
  if (!line.isValid()) return 0;
  const int shownAt = line.xToCursor(point.x - origin.x());
  // Back from the shown text to the document: the grapheme boundary drawn nearest.
  const QString all = text();
  int best = 0;
  // Takes the last boundary whose shown length does not pass the hit. In a secure field holding an
  // emoji of two units and an "a", the boundaries 0, 2 and 3 are shown at 0, 1 and 2, so a hit at
  // 1 gives document position 2.
  for (int boundary : graphemeBoundaries(all)) {
    if (int(masked(all.left(boundary), secure_).size()) > shownAt) break;
    best = boundary;
  }
  return best;
}

void FieldEditor::moveTo(ui_core::Point point, bool extend) {
  if (!preedit_.isEmpty()) return;  // the composition stays where it is until the input method ends it
  cursor_.setPosition(positionAt(point), extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
  changed();
}

QString FieldEditor::readerText() const { return masked(text(), secure_); }

// Offsets for readerText(): graphemes in a secure field, plain document positions otherwise.
// documentPosition() is the way back.
int FieldEditor::readerOffset(int position) const {
  return secure_ ? int(graphemeCount(text().left(position))) : position;
}

int FieldEditor::documentPosition(int offset) const {
  const QString all = text();
  if (!secure_) return std::clamp(offset, 0, int(all.size()));
  const auto boundaries = graphemeBoundaries(all);
  // The list has at least the leading 0, so the clamped index is valid for empty text too.
  return boundaries[std::size_t(std::clamp(offset, 0, int(boundaries.size()) - 1))];
}

// Ignored during a composition, whose place is tied to the caret. The ends are clamped and may
// come in either order.
void FieldEditor::replace(int start, int end, const QString& text) {
  if (!preedit_.isEmpty()) return;
  cursor_.setPosition(std::clamp(start, 0, int(this->text().size())));
  cursor_.setPosition(std::clamp(end, 0, int(this->text().size())), QTextCursor::KeepAnchor);
  insert(text);
}

void FieldEditor::select(int anchor, int position) {
  const int size = int(text().size());
  cursor_.setPosition(std::clamp(anchor, 0, size));
  cursor_.setPosition(std::clamp(position, 0, size), QTextCursor::KeepAnchor);
  changed();
}

QRectF FieldEditor::characterRect(int position) const {
  const Shown s = shown();
  QPointF origin;
  const auto layout = shape(s, frame_, &origin);
  // Where the character starts in the shown text (past the composition when after the caret).
  int at = readerOffset(position);
  // The character at the caret is drawn behind the composition, so equality counts as after: with
  // the caret at 2 and a composition of 2 units, position 2 is found at 4.
  if (position >= cursor_.position()) at += s.preeditLength;
  const QTextLine line = layout->lineForTextPosition(at);
  if (!line.isValid()) return {};
  const double x = line.cursorToX(at);
  // At the end of the text the width is zero. In right-to-left text the next position lies to the
  // left, which is why the smaller x and the absolute difference are used below.
  const double next = at < int(s.text.size()) ? line.cursorToX(layout->nextCursorPosition(at)) : x;
  return QRectF(origin.x() + std::min(x, next), origin.y() + line.y(), std::abs(next - x), line.height());
}
// ---- the graph's fields ---------------------------------------------------------------------------

namespace {
template <class Visit>
void forEachField(const Node& node, const Visit& visit) {
  // Skips the whole subtree, so sync() does not see fields that are being removed and drops their
  // editors.
  if (node.removing) return;
  if (node.kind == NodeKind::textField) visit(node);
  for (const auto& child : node.children) forEachField(*child, visit);
}
}  // namespace

TextEditing::TextEditing(ui_core::ViewGraph& graph, std::shared_ptr<ui_core::Clipboard> clipboard)
    : graph_(graph), clipboard_(std::move(clipboard)) {}

TextEditing::~TextEditing() = default;

void TextEditing::sync() {
  std::set<NodeID> seen;
  forEachField(graph_.root(), [&](const Node& node) {
    const auto& spec = *node.payloadAs<TextFieldSpec>();
    seen.insert(node.id);
    Kept& kept = editors_[node.id];
    // Both traits are fixed when an editor is made, so a change of either needs a new one, and the
    // undo history goes with the old.
    if (!kept.editor || kept.editor->secure() != spec.secure || kept.editor->multiline() != spec.multiline) {
      kept.editor = std::make_unique<FieldEditor>(spec.secure, spec.multiline);
      kept.written.clear();
      // A value no ordinary revision has, so takeChanged() reports the new editor even if its
      // revision equals the old one's.
      kept.drawn = ~quint64(0);
    }
    const QString bound = node.handlers && node.handlers->text ? QString::fromStdString(node.handlers->text.get()) : QString();
    // The binding holds the text: what it says now replaces the document's, but not mid-composition.
    if (kept.editor->preedit().isEmpty() && bound != kept.editor->text()) kept.editor->setText(bound);
    // What the graph holds now; written() sends only a text that differs from it.
    kept.written = bound;
    kept.font = qtFont(spec.font);
    kept.editor->setGeometry(kept.shownAt.value_or(node.frame()), kept.font);
  });
  // Pointers from editor() and editing() point into this map and must not be kept across a sync().
  std::erase_if(editors_, [&](const auto& entry) { return !seen.count(entry.first); });
  if (!seen.count(dragging_)) dragging_ = 0;
}

void TextEditing::place(const ui_core::DisplayList& list) {
  for (const auto& item : list.items) {
    if (item.kind != ui_core::DisplayItem::Kind::textField) continue;
    const auto found = editors_.find(item.node);
    if (found == editors_.end()) continue;
    found->second.shownAt = item.bounds;
    found->second.editor->setGeometry(item.bounds, found->second.font);
  }
}

// Where a field is drawn: the display list's place for it, else its laid-out frame.
static ui_core::Rect shownRect(const std::optional<ui_core::Rect>& shownAt, const Node& node) { return shownAt.value_or(node.frame()); }

FieldEditor* TextEditing::editor(NodeID field) {
  const auto found = editors_.find(field);
  return found == editors_.end() ? nullptr : found->second.editor.get();
}

// The gate for all editing: gives null for a field that is gone, on its way out, disabled or
// without an editor yet.
FieldEditor* TextEditing::editing(NodeID field) {
  const Node* node = graph_.node(field);
  if (!node || node->removing || node->kind != NodeKind::textField || !node->env().isEnabled) return nullptr;
  return editor(field);
}

FieldEditor* TextEditing::focusedEditor() {
  const Node* focused = graph_.focusedNode();
  return focused ? editing(focused->id) : nullptr;
}

void TextEditing::written(NodeID field) {
  const auto found = editors_.find(field);
  if (found == editors_.end()) return;
  Kept& kept = found->second;
  const QString now = kept.editor->text();
  // A caret move or a running composition leaves the text as it was, so the graph hears nothing of
  // it.
  if (now == kept.written) return;
  // The record is updated first, so a nested call with the same text finds nothing left to send.
  kept.written = now;
  graph_.setText(field, now.toStdString());
}

// Runs a change on one field and passes the result to the graph. When the field cannot be edited,
// `change` is not called.
bool TextEditing::edit(NodeID field, const std::function<void(FieldEditor&)>& change) {
  FieldEditor* editor = editing(field);
  if (!editor) return false;
  change(*editor);
  written(field);
  return true;
}

bool TextEditing::keyPress(const QKeyEvent& event) {
  FieldEditor* editor = focusedEditor();
  if (!editor || !editor->keyPress(event, clipboard_.get())) return false;
  written(graph_.focusedNode()->id);
  return true;
}

bool TextEditing::event(QEvent* event) {
  if (event->type() == QEvent::InputMethodQuery) {
    auto* query = static_cast<QInputMethodQueryEvent*>(event);
    const FieldEditor* editor = focusedEditor();
    // Walks the query bits one by one. ImQueryAll has all 32 bits set, so after the top bit the
    // shift gives 0, and without the test for that the loop would not end.
    for (unsigned bit = 1; bit != 0 && bit <= unsigned(Qt::ImQueryAll); bit <<= 1) {
      const auto one = Qt::InputMethodQuery(bit);
      if (!(query->queries() & one)) continue;
      // With no field to edit, the input method is told it is disabled and gets empty values for
      // the rest.
      query->setValue(one, editor ? editor->inputMethodQuery(one) : one == Qt::ImEnabled ? QVariant(false) : QVariant());
    }
    query->accept();
    return true;
  }
  if (event->type() == QEvent::InputMethod) {
    FieldEditor* editor = focusedEditor();
    if (!editor) return false;
    editor->inputMethod(*static_cast<QInputMethodEvent*>(event));
    written(graph_.focusedNode()->id);
    event->accept();
    return true;
  }
  return false;
}

// Works on the field that already has the focus, so the caller has to move the focus before
// passing on the press. A press outside that field is refused.
bool TextEditing::pointerPressed(ui_core::Point point, bool extend) {
  const Node* focused = graph_.focusedNode();
  FieldEditor* editor = focused ? editing(focused->id) : nullptr;
  if (!editor || !shownRect(editors_[focused->id].shownAt, *focused).contains(point)) return false;
  editor->moveTo(point, extend);
  dragging_ = focused->id;
  return true;
}

bool TextEditing::pointerDragged(ui_core::Point point) {
  FieldEditor* editor = dragging_ ? editing(dragging_) : nullptr;
  if (!editor) return false;
  // Extends from the anchor set by the press, also when the pointer has left the field.
  editor->moveTo(point, true);
  return true;
}

void TextEditing::draw(QPainter& painter, const ui_core::DisplayItem& item, ui_core::ColorScheme scheme) const {
  const auto found = editors_.find(item.node);
  if (found == editors_.end()) return;
  const Node* focused = graph_.focusedNode();
  found->second.editor->draw(painter, item, focused && focused->id == item.node, scheme);
}

// Reports each change once, as it records what it has seen. A change of focus counts too, since
// caret and selection are drawn only in the focused field.
std::vector<ui_core::Rect> TextEditing::takeChanged() {
  std::vector<ui_core::Rect> out;
  const Node* focused = graph_.focusedNode();
  for (auto& [id, kept] : editors_) {
    const bool isFocused = focused && focused->id == id;
    if (kept.editor->revision() == kept.drawn && isFocused == kept.drawnFocused) continue;
    kept.drawn = kept.editor->revision();
    kept.drawnFocused = isFocused;
    if (const Node* node = graph_.node(id)) out.push_back(shownRect(kept.shownAt, *node).insetBy(-3, -3));
  }
  return out;
}

void TextEditing::afterFrame() {
  QInputMethod* method = QGuiApplication::inputMethod();
  const Node* focused = graph_.focusedNode();
  // Zero stands for no field; a focused field that is disabled counts as none.
  const NodeID now = focused && editing(focused->id) ? focused->id : 0;
  FieldEditor* current = editor(now);
  bool edited = false;
  if (now != lastFocused_) {
    // A composition left in the field focus leaves ends there.
    if (FieldEditor* old = editor(lastFocused_)) {
      if (!old->preedit().isEmpty()) {
        // The input method forgets its composition first, then the empty event clears the editor's
        // copy.
        method->reset();
        old->inputMethod(QInputMethodEvent());
      }
      // Focus may have left while the caret was in the dark half of a blink.
      old->setCaretShown(true);
    }
    lastFocused_ = now;
    method->update(Qt::ImQueryAll);
    edited = true;
  } else if (current && current->revision() != lastCaretRevision_) {
    method->update(Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImAnchorPosition | Qt::ImSurroundingText |
                   Qt::ImCurrentSelection);
    edited = true;
  }
  // Qt gives the time of a full cycle, dark and lit, so the timer runs at half of it: 1000 ms
  // means a switch every 500.
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  const bool blinks = current && repaint_ && flash > 0 && !focused->env().effectiveMotionPreference().reduceMotion;
  if (!blinks) {
    if (blink_) blink_->stop();
    if (current) current->setCaretShown(true);
  } else if (edited || !blink_ || !blink_->isActive()) {
    if (!blink_) {
      blink_ = std::make_unique<QTimer>();
      QObject::connect(blink_.get(), &QTimer::timeout, [this] { blink(); });
    }
    current->setCaretShown(true);  // lit again after every change
    // Starting again restarts the interval, so the caret stays lit while typing goes on.
    blink_->start(flash / 2);
  }
  // Recorded last, because lighting the caret above is itself a change and would look like an edit
  // at the next frame.
  if (current) lastCaretRevision_ = current->revision();
}

void TextEditing::blink() {
  FieldEditor* current = editor(lastFocused_);
  if (!current) return;
  current->setCaretShown(!current->caretShown());
  lastCaretRevision_ = current->revision();  // a blink is no change for the input method
  if (repaint_) repaint_();
}

bool TextEditing::caretBlinks() const { return blink_ && blink_->isActive(); }

}  // namespace kivo::ui_qt
