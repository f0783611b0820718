/*
 * Presents a window's views to screen readers through Qt's accessibility interfaces. The window's
 * interface keeps the latest element tree with an index by node, while an element's interface
 * holds just a node number and looks it up there for its answers. Presses and text edits go the
 * other way, to the window's graph or a field's editor, and the window is refreshed when that call
 * returns true. After a frame, the tree is compared with what readers were last told, and the
 * differences go out as Qt events. The factory has to be installed before Qt can make any of these
 * interfaces.
 */
#include "KivoUIQt/Accessible.hpp"

#include <QAccessibleInterface>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <vector>

#include "KivoUICore/ViewGraph.hpp"
#include "KivoUIQt/TextEditing.hpp"
#include "KivoUIQt/ViewWindow.hpp"

namespace kivo::ui_qt {
namespace {

using ui_core::AccessibilityElement;
using ui_core::AccessibilityRole;

// Some roles share one of Qt's: both kinds of field are EditableText, told apart by passwordEdit
// in state(), and a popover and a dialog are both Dialog.
QAccessible::Role qtRole(AccessibilityRole role) {
  switch (role) {
    case AccessibilityRole::none: return QAccessible::NoRole;
    case AccessibilityRole::group: return QAccessible::Grouping;
    case AccessibilityRole::staticText: return QAccessible::StaticText;
    case AccessibilityRole::image: return QAccessible::Graphic;
    case AccessibilityRole::button: return QAccessible::Button;
    case AccessibilityRole::link: return QAccessible::Link;
    case AccessibilityRole::textField:
    case AccessibilityRole::secureTextField: return QAccessible::EditableText;
    case AccessibilityRole::toggle: return QAccessible::CheckBox;
    case AccessibilityRole::slider: return QAccessible::Slider;
    case AccessibilityRole::tabList: return QAccessible::PageTabList;
    case AccessibilityRole::tab: return QAccessible::PageTab;
    case AccessibilityRole::list: return QAccessible::List;
    case AccessibilityRole::scrollArea: return QAccessible::Pane;
    case AccessibilityRole::menu: return QAccessible::PopupMenu;
    case AccessibilityRole::menuItem: return QAccessible::MenuItem;
    case AccessibilityRole::popover:
    case AccessibilityRole::dialog: return QAccessible::Dialog;
    case AccessibilityRole::header: return QAccessible::Heading;
    case AccessibilityRole::progressIndicator: return QAccessible::ProgressBar;
  }
  return QAccessible::NoRole;
}

class WindowAccessible;

// One element of the tree, found again by its node in the window's latest tree whenever asked, so
// an interface stays valid while its view lives.
class ElementAccessible final : public QAccessibleInterface,
                                public QAccessibleActionInterface,
                                public QAccessibleValueInterface,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface {
 public:
  // The raw root pointer stays good because the root's destructor deletes the element interfaces
  // it has registered.
  ElementAccessible(WindowAccessible* root, std::uint64_t node) : root_(root), node_(node) {}
  bool isValid() const override;
  // No QObject stands behind an element, so Qt knows it by its registered id and not by an object.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  // The interfaces are separate base classes at different addresses, so each pointer is cast to
  // its own base before it turns into void*; a plain this would give Qt a wrong address. The value
  // and text interfaces are offered only while the element is numeric or has an editor.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::ValueInterface && isNumeric()) return static_cast<QAccessibleValueInterface*>(this);
    if (type == QAccessible::TextInterface && editor()) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface && editor()) return static_cast<QAccessibleEditableTextInterface*>(this);
    return nullptr;
  }
  // A slider's or progress indicator's value, as the number it starts with ("40%" is 40).
  QVariant currentValue() const override;
  // Values are read-only to a reader, and the empty maximum, minimum and step say that no range is
  // known.
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return {}; }
  QVariant minimumValue() const override { return {}; }
  QVariant minimumStepSize() const override { return {}; }
  QStringList actionNames() const override;
  void doAction(const QString& name) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // A field's text as its editor holds it; a secure field's reads as bullets, one a grapheme, and
  // every offset counts in those. Words and lines come from Qt's defaults over text().
  void selection(int index, int* start, int* end) const override;
  int selectionCount() const override;
  // A field has at most one selection, at index 0, so adding one replaces it.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override;
  void setSelection(int index, int start, int end) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int start, int end) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }
  // Writes go through the field's editor, so its binding takes them (a secure field's too).
  void deleteText(int start, int end) override { replaceText(start, end, QString()); }
  // An insertion replaces the empty range at offset, just as a deletion replaces a range with
  // empty text, so all three writes share one path.
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override;

  std::uint64_t node() const { return node_; }

 private:
  FieldEditor* editor() const;
  // Runs an edit or a selection change on the field and shows it.
  void change(const std::function<void(FieldEditor&)>& edit);
  bool isNumeric() const {
    const auto* e = element();
    return e && (e->role == AccessibilityRole::slider || e->role == AccessibilityRole::progressIndicator);
  }
  const AccessibilityElement* element() const;
  WindowAccessible* root_;
  std::uint64_t node_;
};

// The root of one window's elements. It holds the tree, the index into it and the ids of the
// element interfaces. Those members are mutable because Qt asks its questions through const
// methods, which bring the tree up to date and make interfaces on demand.
class WindowAccessible final : public QAccessibleInterface {
 public:
  explicit WindowAccessible(ViewWindow* window) : window_(window) {}
  ~WindowAccessible() override {
    // Qt's cache keeps registered interfaces until they are deleted by id; left there, they would
    // point to a root that is gone.
    for (auto id : ids_) QAccessible::deleteAccessibleInterface(id);
  }
  bool isValid() const override { return !window_.isNull(); }
  QObject* object() const override { return window_.data(); }
  QWindow* window() const override { return window_.data(); }
  QAccessibleInterface* parent() const override { return nullptr; }
  QAccessibleInterface* child(int index) const override {
    const auto& children = tree().children;
    return index >= 0 && index < int(children.size()) ? interfaceFor(children[std::size_t(index)].node) : nullptr;
  }
  int childCount() const override { return int(tree().children.size()); }
  int indexOfChild(const QAccessibleInterface* child) const override { return indexIn(tree(), child); }
  QAccessibleInterface* childAt(int x, int y) const override { return childAtIn(tree(), x, y); }
  QString text(QAccessible::Text t) const override { return t == QAccessible::Name && window_ ? window_->title() : QString(); }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return window_ ? window_->geometry() : QRect(); }
  QAccessible::Role role() const override { return QAccessible::Window; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!window_ || !window_->isVisible()) s.invisible = true;
    s.active = window_ && window_->isActive();
    return s;
  }

  // The latest tree, taken again after every frame the window paints.
  const AccessibilityElement& tree() const {
    // The tree is taken again only when the window's generation has moved on, so the many
    // questions asked within one frame share one tree. Taking a new one destroys the old elements,
    // so a pointer from find() or parentOf() must not be kept from one frame to the next.
    if (window_ && !holding_ && window_->accessibilityGeneration() != generation_) adopt(window_->graph().accessibilityTree());
    return tree_;
  }
  const AccessibilityElement* find(std::uint64_t node) const {
    // Called for its effect: it brings the index up to date before the lookup. The root is not in
    // the index, so its node gives null here and in parentOf().
    tree();
    const auto it = index_.find(node);
    return it == index_.end() ? nullptr : it->first;
  }
  const AccessibilityElement* parentOf(std::uint64_t node) const {
    tree();
    const auto it = index_.find(node);
    return it == index_.end() ? nullptr : it->second;
  }
  // One interface for each node: made when first asked for, registered with Qt, and found by its
  // id from then on, so a reader meets the same object for the same element. Registering hands
  // ownership to Qt's cache.
  QAccessibleInterface* interfaceFor(std::uint64_t node) const {
    if (const auto it = ids_.find(node); it != ids_.end()) return QAccessible::accessibleInterface(*it);
    auto* element = new ElementAccessible(const_cast<WindowAccessible*>(this), node);
    ids_.insert(node, QAccessible::registerAccessibleInterface(element));
    return element;
  }
  QAccessibleInterface* self() const { return QAccessible::queryAccessibleInterface(window_.data()); }
  // Gives -1 for an interface of another class as well as for an element that is not a direct
  // child of this parent.
  int indexIn(const AccessibilityElement& parent, const QAccessibleInterface* child) const {
    const auto* element = dynamic_cast<const ElementAccessible*>(child);
    if (!element) return -1;
    for (std::size_t i = 0; i < parent.children.size(); ++i)
      if (parent.children[i].node == element->node()) return int(i);
    return -1;
  }
  // Looks at direct children only and takes the first in tree order whose frame holds the point; a
  // deeper element is found by asking that child in turn.
  QAccessibleInterface* childAtIn(const AccessibilityElement& parent, int x, int y) const {
    for (const auto& child : parent.children)
      if (globalRect(child.frame).contains(x, y)) return interfaceFor(child.node);
    return nullptr;
  }
  QRect globalRect(const ui_core::Rect& frame) const {
    if (!window_) return {};
    const QPoint origin = window_->mapToGlobal(QPoint(0, 0));
    // Element frames are in window coordinates and Qt wants screen ones. Rounding goes outwards so
    // the whole element stays covered: with the window at 100, an x of 10.4 and a width of 20.2
    // span 110.4 to 130.6, which becomes 110 to 131.
    return QRectF(frame.x + origin.x(), frame.y + origin.y(), frame.width, frame.height).toAlignedRect();
  }
  ViewWindow* host() const { return window_.data(); }

  // Tells the screen readers what changed since the last frame: names, values, states, focus, and
  // elements added or removed. The first frame only sets the baseline.
  void announceChanges() {
    if (!window_) return;
    // Kept apart from tree_ at first, because the removals below are still answered from the old
    // tree.
    AccessibilityElement latest = window_->graph().accessibilityTree();
    QHash<std::uint64_t, Seen> now;
    // The root is entered as its own parent. If its node is replaced, neither the old nor the new
    // root finds its parent in the other frame's map, so neither gets an event.
    flatten(latest, latest.node, now);
    if (!announced_) {
      announced_ = true;
      seen_ = std::move(now);
      return;
    }
    // Removals first, while the tree still holds the elements that go (a reader asks them for
    // their parent); only elements a reader has seen have an interface to remove.
    holding_ = true;
    // Interfaces are deleted only after the loop, so each one still exists while Qt handles its
    // own removal event or that of another element.
    std::vector<std::uint64_t> gone;
    for (auto it = seen_.cbegin(); it != seen_.cend(); ++it) {
      if (now.contains(it.key())) continue;
      gone.push_back(it.key());
      // When a list with three rows goes, the list's parent is still present, so the list is
      // reported; the rows' parent is gone, so they are passed over.
      if (!now.contains(it->parent) || !ids_.contains(it.key())) continue;  // inside a removed element
      QAccessibleEvent destroyed(interfaceFor(it.key()), QAccessible::ObjectDestroyed);
      QAccessible::updateAccessibility(&destroyed);
    }
    holding_ = false;
    // Every gone node drops its interface, reported or not. For a node that never had one, take()
    // gives zero and nothing is deleted.
    for (auto node : gone)
      if (const auto id = ids_.take(node)) QAccessible::deleteAccessibleInterface(id);
    // From here on the interfaces answer from the new tree. The events below depend on that: the
    // value event, for one, reads currentValue() from it.
    adopt(std::move(latest));
    const std::uint64_t rootNode = tree_.node;
    // The root node has no ElementAccessible; the window's own interface speaks for it.
    auto interfaceOf = [&](std::uint64_t node) { return node == rootNode ? self() : interfaceFor(node); };
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
      const auto before = seen_.constFind(it.key());
      if (before == seen_.cend()) {
        // New: its parent reports a child added (for the outermost new element only).
        if (seen_.contains(it->parent)) {
          QAccessibleEvent created(interfaceOf(it.key()), QAccessible::ObjectCreated);
          QAccessible::updateAccessibility(&created);
        }
        // A new element has no earlier state to compare with, so comparing starts with the next
        // frame.
        continue;
      }
      QAccessibleInterface* element = interfaceOf(it.key());
      if (before->label != it->label) {
        QAccessibleEvent event(element, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
      }
      // Only sliders and progress indicators have a value interface. A text field's new content is
      // told through the text events further down.
      if (before->value != it->value && element->valueInterface()) {
        QAccessibleValueChangeEvent event(element, element->valueInterface()->currentValue());
        QAccessible::updateAccessibility(&event);
      }
      // The bits of this state say what has changed, not what it changed to; a reader gets the new
      // values from state().
      QAccessible::State changed;
      changed.disabled = before->enabled != it->enabled;
      changed.focused = before->focused != it->focused;
      changed.selected = before->selected != it->selected;
      if (changed.disabled || changed.focused || changed.selected) {
        QAccessibleStateChangeEvent event(element, changed);
        QAccessible::updateAccessibility(&event);
      }
      // Gaining focus is told by an event of its own besides the state change, while losing it is
      // told by the state change alone.
      if (it->focused && !before->focused) {
        QAccessibleEvent event(element, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
      }
      // Both frames must have had an editor, or there is no earlier text and caret to compare
      // with.
      if (it->field && before->field) announceFieldChanges(element, *before, *it);
    }
    seen_ = std::move(now);
  }

 private:
  // What a reader was last told about an element; for a field also its text (as a reader reads it),
  // caret and selection.
  struct Seen {
    std::string label, value;
    bool enabled = true, focused = false, selected = false;
    std::uint64_t parent = 0;
    bool field = false;
    QString text;
    int caret = 0, selectionStart = 0, selectionEnd = 0;
  };
  // Lays the element and everything below it out in one map by node, so two frames can be compared
  // entry by entry. Text offsets are stored in the reader's counting, ready to send. It uses the
  // window unchecked; announceChanges() has tested it before.
  void flatten(const AccessibilityElement& element, std::uint64_t parent, QHash<std::uint64_t, Seen>& out) const {
    Seen seen{element.label, element.value, element.isEnabled, element.isFocused, element.isSelected, parent};
    if (const FieldEditor* field = window_->textEditing().editor(element.node)) {
      seen.field = true;
      seen.text = field->readerText();
      seen.caret = field->readerOffset(field->cursor().position());
      seen.selectionStart = field->readerOffset(field->cursor().selectionStart());
      seen.selectionEnd = field->readerOffset(field->cursor().selectionEnd());
    }
    out.insert(element.node, std::move(seen));
    for (const auto& child : element.children) flatten(child, element.node, out);
  }
  // A field's edit as the text removed and inserted between the parts that stayed, then its caret
  // and selection when they moved.
  static void announceFieldChanges(QAccessibleInterface* element, const Seen& before, const Seen& now) {
    if (before.text != now.text) {
      // Finds the edit by the equal parts at both ends. From "cat" to "cart" the head is 2 and the
      // tail 1, so nothing was removed and "r" was inserted at 2.
      qsizetype head = 0;
      const qsizetype shorter = std::min(before.text.size(), now.text.size());
      while (head < shorter && before.text[head] == now.text[head]) ++head;
      // The tail may only use what the head left of the shorter text, or the two would overlap
      // when letters repeat. From "aa" to "aaa" the head takes 2 and the tail 0, which leaves one
      // "a" inserted at 2.
      qsizetype tail = 0;
      while (tail < shorter - head && before.text[before.text.size() - 1 - tail] == now.text[now.text.size() - 1 - tail]) ++tail;
      const QString removed = before.text.mid(head, before.text.size() - head - tail);
      const QString inserted = now.text.mid(head, now.text.size() - head - tail);
      // The removal is told first, so the insertion's offset fits the text without the removed
      // part: from "cat" to "cut", "a" goes at 1 and then "u" comes at 1.
      if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent event(element, int(head), removed);
        QAccessible::updateAccessibility(&event);
      }
      if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(element, int(head), inserted);
        QAccessible::updateAccessibility(&event);
      }
    }
    // Sent after the text events, so the new offset refers to text the reader has already been
    // told of.
    if (before.caret != now.caret) {
      QAccessibleTextCursorEvent event(element, now.caret);
      QAccessible::updateAccessibility(&event);
    }
    // An empty selection moving with the caret is no selection change.
    const bool selected = before.selectionEnd > before.selectionStart || now.selectionEnd > now.selectionStart;
    // A selection in either frame is enough, so that clearing one is told as well: from 2 to 5,
    // collapsed to the caret at 5, the start moves from 2 to 5 and the event goes out.
    if (selected && (before.selectionStart != now.selectionStart || before.selectionEnd != now.selectionEnd)) {
      QAccessibleTextSelectionEvent event(element, now.selectionStart, now.selectionEnd);
      QAccessible::updateAccessibility(&event);
    }
  }
  // The index points into tree_, so it has to be rebuilt after every replacement of the tree.
  // Storing the generation keeps tree() from taking the same frame a second time.
  void adopt(AccessibilityElement latest) const {
    generation_ = window_->accessibilityGeneration();
    tree_ = std::move(latest);
    index_.clear();
    indexTree(tree_, nullptr);
  }

  void indexTree(const AccessibilityElement& element, const AccessibilityElement* parent) const {
    // The root has no parent and is left out, which is why lookups of its node find nothing.
    if (parent) index_.insert(element.node, {&element, parent});
    for (const auto& child : element.children) indexTree(child, &element);
  }

  // Turns null by itself when the window is destroyed, which can happen while Qt still holds this
  // interface, so the methods Qt calls test it before use.
  QPointer<ViewWindow> window_;
  // Starts at the largest value, not at zero, so a window still at generation zero also has its
  // tree taken on the first question.
  mutable quint64 generation_ = ~quint64(0);
  mutable AccessibilityElement tree_;
  // Each node's element and its parent, both pointing into tree_.
  mutable QHash<std::uint64_t, std::pair<const AccessibilityElement*, const AccessibilityElement*>> index_;
  mutable QHash<std::uint64_t, QAccessible::Id> ids_;
  QHash<std::uint64_t, Seen> seen_;
  bool announced_ = false;
  bool holding_ = false;  // the tree stays the last frame's while its removals are told
};

const AccessibilityElement* ElementAccessible::element() const { return root_->find(node_); }
// False once the window is gone or the current tree no longer has the node.
bool ElementAccessible::isValid() const { return root_->host() && element(); }
QWindow* ElementAccessible::window() const { return root_->host(); }

QAccessibleInterface* ElementAccessible::parent() const {
  const AccessibilityElement* parent = root_->parentOf(node_);
  // An element right below the root has the window as its parent, since the root has no interface
  // of its own; an element no longer in the tree gets the same answer.
  if (!parent || parent == &root_->tree()) return root_->self();
  return root_->interfaceFor(parent->node);
}

QAccessibleInterface* ElementAccessible::child(int index) const {
  const auto* e = element();
  return e && index >= 0 && index < int(e->children.size()) ? root_->interfaceFor(e->children[std::size_t(index)].node) : nullptr;
}

int ElementAccessible::childCount() const {
  const auto* e = element();
  return e ? int(e->children.size()) : 0;
}

int ElementAccessible::indexOfChild(const QAccessibleInterface* child) const {
  const auto* e = element();
  return e ? root_->indexIn(*e, child) : -1;
}

QAccessibleInterface* ElementAccessible::childAt(int x, int y) const {
  const auto* e = element();
  return e ? root_->childAtIn(*e, x, y) : nullptr;
}

QString ElementAccessible::text(QAccessible::Text t) const {
  const auto* e = element();
  if (!e) return {};
  switch (t) {
    case QAccessible::Name: return QString::fromStdString(e->label);
    case QAccessible::Value: return QString::fromStdString(e->value);  // a secure field's is a mask
    case QAccessible::Description: return QString::fromStdString(e->hint);
    default: return {};
  }
}

QVariant ElementAccessible::currentValue() const {
  const auto* e = element();
  if (!e) return {};
  const QString value = QString::fromStdString(e->value).trimmed();
  qsizetype end = 0;
  while (end < value.size() && (value[end].isDigit() || value[end] == u'.' || (end == 0 && value[end] == u'-'))) ++end;
  bool ok = false;
  const double number = value.left(end).toDouble(&ok);
  return ok ? QVariant(number) : QVariant();
}

QRect ElementAccessible::rect() const {
  const auto* e = element();
  return e ? root_->globalRect(e->frame) : QRect();
}

QAccessible::Role ElementAccessible::role() const {
  const auto* e = element();
  return e ? qtRole(e->role) : QAccessible::NoRole;
}

QAccessible::State ElementAccessible::state() const {
  QAccessible::State s;
  const auto* e = element();
  if (!e) {
    // An element that has left the tree says so itself, since a reader may still hold its
    // interface.
    s.invalid = true;
    return s;
  }
  s.disabled = !e->isEnabled;
  s.focused = e->isFocused;
  // A switch reports its position as checked; other elements as selected.
  s.checkable = e->role == AccessibilityRole::toggle;
  // The same flag of the element feeds two states: a toggle that is on reads as checked, a chosen
  // tab as selected, and no element reports both.
  s.checked = s.checkable && e->isSelected;
  s.selected = !s.checkable && e->isSelected;
  s.passwordEdit = e->role == AccessibilityRole::secureTextField;
  s.editable = e->role == AccessibilityRole::textField || e->role == AccessibilityRole::secureTextField;
  s.focusable = s.editable || e->canPress;
  return s;
}

QStringList ElementAccessible::actionNames() const {
  const auto* e = element();
  // A disabled element keeps its role and name but offers no press.
  if (e && e->canPress && e->isEnabled) return {pressAction()};
  return {};
}

// Press is the one action known here; other names are ignored. The window is refreshed only when
// the graph reports that the activation took effect.
void ElementAccessible::doAction(const QString& name) {
  ViewWindow* window = root_->host();
  if (name != pressAction() || !window) return;
  if (window->graph().activate(node_)) window->refresh();
}

// Null when the element or the window is gone, the role is not a field's, or the window has no
// editor for this node. The reading methods below take null as an empty field, and
// interface_cast() then offers no text interface.
FieldEditor* ElementAccessible::editor() const {
  const auto* e = element();
  ViewWindow* window = root_->host();
  if (!e || !window || (e->role != AccessibilityRole::textField && e->role != AccessibilityRole::secureTextField)) return nullptr;
  return window->textEditing().editor(node_);
}

void ElementAccessible::change(const std::function<void(FieldEditor&)>& edit) {
  ViewWindow* window = root_->host();
  // Writes go through the window's text editing by node, not through the pointer from editor(),
  // and the window is refreshed only when that call returns true.
  if (window && window->textEditing().edit(node_, edit)) window->refresh();
}

void ElementAccessible::selection(int index, int* start, int* end) const {
  *start = *end = 0;
  const FieldEditor* field = editor();
  if (!field || index != 0 || !field->cursor().hasSelection()) return;
  *start = field->readerOffset(field->cursor().selectionStart());
  *end = field->readerOffset(field->cursor().selectionEnd());
}

int ElementAccessible::selectionCount() const {
  const FieldEditor* field = editor();
  return field && field->cursor().hasSelection() ? 1 : 0;
}

void ElementAccessible::removeSelection(int index) {
  if (index != 0) return;
  // Clearing the selection keeps the caret where it is, by selecting the empty range there.
  change([](FieldEditor& field) { field.select(field.cursor().position(), field.cursor().position()); });
}

void ElementAccessible::setSelection(int index, int start, int end) {
  if (index != 0) return;
  // A reader's offsets are translated to positions in the editor's document, because in a secure
  // field the two counts can differ. The reading methods translate the other way with
  // readerOffset().
  change([start, end](FieldEditor& field) { field.select(field.documentPosition(start), field.documentPosition(end)); });
}

int ElementAccessible::cursorPosition() const {
  const FieldEditor* field = editor();
  return field ? field->readerOffset(field->cursor().position()) : 0;
}

void ElementAccessible::setCursorPosition(int position) {
  change([position](FieldEditor& field) {
    const int at = field.documentPosition(position);
    field.select(at, at);
  });
}

QString ElementAccessible::text(int start, int end) const {
  const FieldEditor* field = editor();
  if (!field) return {};
  const QString all = field->readerText();
  // A negative or too large end means the end of the text, and start is then held between 0 and
  // end, so mid() never gets a negative length. For "hello", 2 and -1 give "llo", while 4 and 2
  // give an empty text.
  if (end < 0 || end > all.size()) end = int(all.size());
  start = std::clamp(start, 0, end);
  return all.mid(start, end - start);
}

int ElementAccessible::characterCount() const {
  const FieldEditor* field = editor();
  return field ? int(field->readerText().size()) : 0;
}

QRect ElementAccessible::characterRect(int offset) const {
  const FieldEditor* field = editor();
  if (!field) return {};
  const QRectF r = field->characterRect(field->documentPosition(offset));
  // The editor gives the rectangle in the window's coordinates, so it is moved to the screen's
  // like an element's frame.
  return root_->globalRect({r.x(), r.y(), r.width(), r.height()});
}

int ElementAccessible::offsetAtPoint(const QPoint& point) const {
  const FieldEditor* field = editor();
  // The point and rect() are both in screen coordinates here; only after this test is the point
  // mapped into the window for the editor. Outside the field the answer is -1, not the nearest
  // offset.
  if (!field || !rect().contains(point)) return -1;
  const QPoint local = root_->host()->mapFromGlobal(point);
  return field->readerOffset(field->positionAt({double(local.x()), double(local.y())}));
}

void ElementAccessible::replaceText(int start, int end, const QString& text) {
  change([start, end, &text](FieldEditor& field) {
    // The ends are put in order first, so a range given backwards works too: 5 and 2 replace what
    // lies from 2 to 5. Equal ends replace nothing and just insert.
    field.replace(field.documentPosition(std::min(start, end)), field.documentPosition(std::max(start, end)), text);
  });
}

// The application as screen readers see it: Qt's, but with every shown top-level window as a
// child, popups included (Qt leaves those out), so the popovers and menus the views open are in the
// tree a reader walks, beside the windows they open from.
class ApplicationAccessible final : public QAccessibleApplication {
 public:
  int childCount() const override { return int(windows().size()); }
  QAccessibleInterface* child(int index) const override {
    // The list is made anew for every question, so an index is good only until a window is shown
    // or hidden. One copy is used for both the check and the access.
    const auto shown = windows();
    return index >= 0 && index < int(shown.size()) ? shown[std::size_t(index)] : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto shown = windows();
    const auto at = std::find(shown.begin(), shown.end(), child);
    return at == shown.end() ? -1 : int(at - shown.begin());
  }

 private:
  static std::vector<QAccessibleInterface*> windows() {
    std::vector<QAccessibleInterface*> out;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (!window->isVisible() || window->type() == Qt::Desktop || window->type() == Qt::ToolTip) continue;
      // Asking for the root makes the window's interface if it has none yet. One without an object
      // behind it is left out.
      if (QAccessibleInterface* root = window->accessibleRoot(); root && root->object()) out.push_back(root);
    }
    return out;
  }
};

// Null leaves the object to other factories and to Qt itself. A returned interface passes to Qt,
// which caches it for the object, so a window gets one WindowAccessible and its record of what was
// told lasts between frames.
QAccessibleInterface* factory(const QString&, QObject* object) {
  if (auto* window = dynamic_cast<ViewWindow*>(object)) return new WindowAccessible(window);
  if (object && object == QCoreApplication::instance()) return new ApplicationAccessible;
  return nullptr;
}

}  // namespace

void announceAccessibilityChanges(ViewWindow& window) {
  // With accessibility off, no trees are built or compared. The first call that gets past this
  // sets the baseline, so turning a reader on later does not bring a flood of events.
  if (!QAccessible::isActive()) return;
  if (auto* root = dynamic_cast<WindowAccessible*>(QAccessible::queryAccessibleInterface(&window))) root->announceChanges();
}

void installAccessibleFactory() {
  // The static's initialiser runs once, so further calls neither install the factory again nor
  // drop the application's interface.
  static const bool installed = [] {
    // Has to come before the question below: if nothing is cached yet, that question already makes
    // our interface, the cast succeeds, and it is kept.
    QAccessible::installFactory(factory);
    // The bridge may have asked for the application already, and been given Qt's own: that one
    // goes, so the next question makes ours.
    if (QAccessibleInterface* application = QAccessible::queryAccessibleInterface(QCoreApplication::instance());
        application && !dynamic_cast<ApplicationAccessible*>(application))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(application));
    // Asking starts the platform's bridge (AT-SPI here), which registers the application with the
    // screen readers' bus.
    QAccessible::isActive();
    return true;
  }();
  (void)installed;
}

}  // namespace kivo::ui_qt
