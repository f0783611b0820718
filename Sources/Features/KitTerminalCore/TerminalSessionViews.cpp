/*
 * Draws a terminal session as a grid of fixed-size cells and feeds keys, drags, wheel turns and
 * clipboard text back to its emulator view. Each pass of the host's body reads a snapshot of the
 * screen at the current scroll offset and hands it to TerminalGridView, which layers text, cursor
 * and selection. Selection and cursor are kept as absolute line numbers and become rows only by
 * subtracting the snapshot's firstLine. The geometry closure passes the available size to the
 * emulator view, which the session needs before it can start the shell.
 */
#include "KitTerminalCore/TerminalSessionViews.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "KivoUI/Controls/CopyMessageButton.hpp"
#include "KivoUICore/ViewContext.hpp"
#include "KivoUICore/Views.hpp"
#include "Platform/Async/MainActor.hpp"

namespace kivo::kit_terminal_core {

namespace {

using namespace ui_core;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double cellWidth = KivoTerminalView::cellWidth;
constexpr double cellHeight = KivoTerminalView::cellHeight;
// The grid's 13-point monospaced font: its advance fits the 8-point cell, a wide character two.
constexpr Font gridFont = Font::system(13, FontWeight::regular, FontDesign::monospaced);
// Same size and design as the regular font, so bold runs keep to the same cells.
constexpr Font boldGridFont = Font::system(13, FontWeight::bold, FontDesign::monospaced);

Color colorOf(const PlatformColor& color) { return Color{color.red, color.green, color.blue, color.alpha}; }

// The emulator keeps 8 bits a channel: a colour it hands back is the same as the view's own when
// they round alike.
bool sameColor(const PlatformColor& a, const PlatformColor& b) {
  // Clamped first, so values outside 0 to 1 count as the nearest end. 0.5 gives 127.5 and 0.501
  // gives 127.755; both round to 128 and count as the same.
  const auto channel = [](double c) { return std::lround(std::clamp(c, 0.0, 1.0) * 255); };
  return channel(a.red) == channel(b.red) && channel(a.green) == channel(b.green) && channel(a.blue) == channel(b.blue) &&
         channel(a.alpha) == channel(b.alpha);
}

FlexibleFrame filling(Alignment alignment = {}) {
  FlexibleFrame frame;
  frame.maxWidth = infinity;
  frame.maxHeight = infinity;
  frame.alignment = alignment;
  return frame;
}

// Maps a point in the grid to an absolute line and column. Points outside are pulled to the
// nearest edge cell, so a drag that leaves the view still selects: with 8-point cells x = 20 gives
// column 2, and x = -3 gives -1, clamped to 0. The inner max keeps the clamp's upper bound from
// falling below 0 on an empty screen.
TerminalGridPoint gridPoint(const TerminalScreen& screen, Point location) {
  const int row = std::clamp(static_cast<int>(std::floor(location.y / cellHeight)), 0, std::max(0, screen.rows - 1));
  const int column =
      std::clamp(static_cast<int>(std::floor(location.x / cellWidth)), 0, std::max(0, screen.columns - 1));
  return {screen.firstLine + row, column};
}

// One line: its runs at their cells, a background behind those not on the default one, and a rule
// under underlined ones.
AnyView lineView(const std::vector<TerminalRun>& runs, const PlatformColor& defaultBackground) {
  std::vector<AnyView> cells;
  for (const TerminalRun& run : runs) {
    std::string text = run.text;
    // Blank cells on the default background draw nothing but their width.
    const bool onDefault = sameColor(run.background, defaultBackground);
    // Underlined blanks are not plain: their rule must still be drawn.
    const bool plain = onDefault && !run.underline;
    if (plain && text.find_first_not_of(' ') == std::string::npos) {
      cells.push_back(Spacer(0).frame(run.cells * cellWidth, cellHeight));
      continue;
    }
    const Font font = run.bold ? boldGridFont : gridFont;
    // The width comes from the run's cell count, not from its text, so a glyph with an odd advance
    // cannot shift the runs after it.
    AnyView cell = Text(std::move(text))
                       .font(run.italic ? font.italic() : font)
                       .foregroundColor(colorOf(run.foreground))
                       .lineLimit(1)
                       .frame(run.cells * cellWidth, cellHeight, Alignment::leading());
    // The overlay is laid on the framed cell, so the rule spans the run's whole width, trailing
    // blanks included. The background is added afterwards and lies behind both text and rule.
    if (run.underline)
      cell = cell.overlay(Rectangle(colorOf(run.foreground)).frame(std::nullopt, 1), Alignment::bottom());
    if (!onDefault) cell = cell.background(Fill(colorOf(run.background)));
    cells.push_back(std::move(cell));
  }
  // Minimum and maximum height are both one cell, so a line without runs still takes its row and
  // those below stay in place.
  return HStack(std::move(cells), {.alignment = VerticalAlignment::center, .spacing = 0})
      .frame(FlexibleFrame{.minWidth = {}, .idealWidth = {}, .maxWidth = infinity, .minHeight = cellHeight,
                           .idealHeight = cellHeight, .maxHeight = cellHeight, .alignment = Alignment::leading()});
}

// Rectangles over the selected cells of the visible lines.
std::vector<AnyView> selectionViews(const TerminalScreen& screen, const TerminalSelection& selection, const Color& color) {
  std::vector<AnyView> marks;
  // Ordered first, so a drag upwards or to the left marks the same cells as its reverse.
  const auto [from, to] = selection.ordered();
  for (int row = 0; row < screen.rows; ++row) {
    const int line = screen.firstLine + row;
    if (line < from.line || line > to.line) continue;
    const int start = line == from.line ? from.column : 0;
    const int end = line == to.line ? to.column + 1 : screen.columns;
    // Nothing is left to mark where the selection starts past the last column, as it can once the
    // grid has become narrower.
    if (end <= start) continue;
    marks.push_back(Rectangle(color)
                        .frame((end - start) * cellWidth, cellHeight)
                        .offset(start * cellWidth, row * cellHeight)
                        .allowsHitTesting(false));
  }
  return marks;
}

}  // namespace

// Answers whether the key was handed to the emulator; false leaves it to the caller. The tests run
// from the most specific to the least: named keys, the reserved copy and paste chords, characters
// with Ctrl or Alt, typed text, then a bare character.
bool sendTerminalKey(KivoTerminalView& view, const KeyEvent& event) {
  // On this desktop the back end reports Ctrl as the command modifier and the Super key as control.
  const auto has = [&](KeyModifier modifier) { return (unsigned(event.modifiers) & unsigned(modifier)) != 0; };
  const TerminalKeyModifiers modifiers{has(KeyModifier::command) || has(KeyModifier::control), has(KeyModifier::option),
                                       has(KeyModifier::shift)};
  using Named = Key::Named;
  switch (event.key.named) {
    case Named::returnKey: view.sendKey(TerminalKey::enter, modifiers); return true;
    case Named::escape: view.sendKey(TerminalKey::escape, modifiers); return true;
    case Named::tab: view.sendKey(TerminalKey::tab, modifiers); return true;
    case Named::deleteBackward: view.sendKey(TerminalKey::backspace, modifiers); return true;
    case Named::deleteForward: view.sendKey(TerminalKey::deleteForward, modifiers); return true;
    case Named::upArrow: view.sendKey(TerminalKey::up, modifiers); return true;
    case Named::downArrow: view.sendKey(TerminalKey::down, modifiers); return true;
    case Named::leftArrow: view.sendKey(TerminalKey::left, modifiers); return true;
    case Named::rightArrow: view.sendKey(TerminalKey::right, modifiers); return true;
    // Space is treated as a character below, so it can be combined with Ctrl or Alt like a letter.
    case Named::space:
    case Named::none: break;
  }
  const char32_t character = event.key.named == Named::space ? U' ' : event.key.character;
  // Kept from the shell. The host handles these chords itself when Ctrl is held; with Super in its
  // place they reach this test and are refused.
  if (modifiers.control && modifiers.shift && (character == U'c' || character == U'v')) return false;
  // Comes before the text branch because sendText carries no modifiers, so Ctrl or Alt would be
  // lost there.
  if ((modifiers.control || modifiers.alt) && character != 0) {
    view.sendCharacter(character, modifiers);
    return true;
  }
  if (!event.text.empty()) {
    view.sendText(event.text);
    return true;
  }
  if (character != 0) {
    view.sendCharacter(character, modifiers);
    return true;
  }
  return false;
}

AnyView NativeTerminalHostView::body(ViewContext& context) const {
  context.observe(session);
  // Lines scrolled back from the live screen; 0 shows the live screen.
  const auto scrollOffset = context.state(0);
  const auto selection = context.state(std::optional<TerminalSelection>{});
  // The part of a line the wheel has turned but not yet scrolled, kept between events.
  const auto wheelRemainder = context.state(0.0);
  const std::shared_ptr<KivoTerminalView> view = session->terminalView();
  // Starts the shell once the view has a size (also when the view is built again for it).
  std::weak_ptr<TerminalSession> weakSession = session;
  platform::async::MainActor::post([weakSession] {
    if (const auto target = weakSession.lock()) target->startProcessIfNeeded();
  });

  const TerminalScreen screen = view->screen(*scrollOffset);
  const PlatformColor background = view->nativeBackgroundColor();
  const PlatformColor caret = view->caretColor();
  const std::optional<TerminalSelection> selected = *selection;
  (void)session->screenRevision();  // the body follows the session, which announces new output

  const TerminalGridView frame{screen, background, caret, view->selectedTextBackgroundColor(), selected};
  // The closure holds the snapshot by value and draws the screen read above, while the resize acts
  // on the emulator view itself.
  auto grid = GeometryReader([view, frame](Size size) {
    // The grid follows the space it is given; the pseudo-terminal hears of every new size.
    view->setFrameSize({size.width, size.height});
    view->viewDidMoveToWindow(true);
    view->layout();
    return AnyView(frame);
  });

  // Reads the selection when it is called, not when the body was built, and does nothing without
  // one.
  const auto copySelection = [view, selection] {
    if (!*selection) return;
    const auto [from, to] = selection.get()->ordered();
    kivo_ui::CopyMessageButton::clipboard()->writeText(view->text(from, to));
  };
  const auto pasteClipboard = [view] {
    if (const auto text = kivo_ui::CopyMessageButton::clipboard()->readText()) view->paste(*text);
  };

  DragGesture drag;
  // A small threshold, so a plain click does not leave a one-cell selection.
  drag.minimumDistance = 2;
  drag.onChanged = [view, selection, scrollOffset](const DragValue& value) {
    // Read afresh on each change, so both ends are mapped with the lines on screen now rather than
    // those of the captured snapshot.
    const TerminalScreen now = view->screen(*scrollOffset);
    selection.set(TerminalSelection{gridPoint(now, value.startLocation), gridPoint(now, value.location)});
  };

  return grid.background(Fill(colorOf(background)))
      .contentShape(ShapeOutline::rectangle())
      .gesture(std::move(drag))
      .onKeyPress([view, selection, scrollOffset, copySelection, pasteClipboard](const KeyEvent& event) {
        // Tested before the key is sent on, as sendTerminalKey refuses these chords and they would
        // do nothing.
        const bool shortcut = (unsigned(event.modifiers) & unsigned(KeyModifier::command)) &&
                              (unsigned(event.modifiers) & unsigned(KeyModifier::shift));
        if (shortcut && event.key.character == U'c') {
          copySelection();
          return true;
        }
        if (shortcut && event.key.character == U'v') {
          pasteClipboard();
          return true;
        }
        // A key that was not sent leaves selection and scroll position as they were.
        if (!sendTerminalKey(*view, event)) return false;
        // Typing returns to the live screen.
        selection.set(std::nullopt);
        scrollOffset.set(0);
        return true;
      })
      .onScrollWheel([view, scrollOffset, wheelRemainder](Size delta) {
        // A negative height scrolls back. Fractions add up: two events of minus half a cell give
        // 0.5, which moves nothing and is kept, then 1.0, which moves one line and leaves 0.
        // Truncating towards zero makes this work alike in both directions.
        const double lines = *wheelRemainder - delta.height / cellHeight;
        const int whole = static_cast<int>(std::trunc(lines));
        wheelRemainder.set(lines - whole);
        const int next = std::clamp(*scrollOffset + whole, 0, view->scrollbackLines());
        // At either end of the scrollback a whole-line turn is answered false, as nothing moved. A
        // fraction that is merely being saved counts as handled, provided there is scrollback at
        // all.
        if (next == *scrollOffset) return whole == 0 && view->scrollbackLines() > 0;
        scrollOffset.set(next);
        return true;
      })
      .contextMenu({MenuItem{.title = "Copy", .symbol = "doc.on.doc", .isEnabled = selected.has_value(),
                             .action = copySelection},
                    MenuItem{.title = "Paste", .symbol = "doc.on.clipboard", .action = pasteClipboard}})
      .accessibilityRole(AccessibilityRole::textField)
      .accessibilityLabel(KivoTerminalView::accessibilityLabel)
      .accessibilityValue(view->accessibilityValue());
}

AnyView TerminalGridView::body() const {
  std::vector<AnyView> lines;
  // Lines are identified by their row, not their content, so a row keeps its identity while text
  // scrolls through it.
  for (std::size_t row = 0; row < screen.lines.size(); ++row)
    lines.push_back(lineView(screen.lines[row], background).id(static_cast<int>(row)));
  std::vector<AnyView> layers{VStack(std::move(lines), {.alignment = HorizontalAlignment::leading, .spacing = 0})};
  if (screen.cursor) {
    const int row = screen.cursor->line - screen.firstLine;
    layers.push_back(Rectangle(colorOf(caret).withOpacity(0.7))
                         .frame(cellWidth, cellHeight)
                         .offset(screen.cursor->column * cellWidth, row * cellHeight)
                         .allowsHitTesting(false)
                         .accessibilityHidden());
  }
  // Added last, so the marks lie over text and cursor; they take no hits and drags still reach the
  // grid.
  if (selection)
    for (auto& mark : selectionViews(screen, *selection, colorOf(selectionColor))) layers.push_back(std::move(mark));
  return ZStack(std::move(layers), Alignment::topLeading()).frame(filling(Alignment::topLeading())).clipped();
}

AnyView TerminalSessionContainerView::body(ViewContext& context) const {
  context.observe(session);
  const PlatformColor background = session->terminalView()->nativeBackgroundColor();
  // The padding is filled with the terminal's own background, so the margin blends into the grid.
  std::vector<AnyView> layers{
      AnyView(NativeTerminalHostView{session}).padding(10).background(Fill(colorOf(background))).frame(filling())};
  // The message fills the container with the terminal's background and covers the grid beneath,
  // which stays in place without a shell.
  if (const auto& error = session->startupError()) {
    const Color secondary = colorOf(session->terminalView()->nativeForegroundColor()).withOpacity(0.6);
    layers.push_back(VStack({Symbol("exclamationmark.triangle").font(Font::system(28, FontWeight::regular)),
                             Text(*error).font(Font::system(13, FontWeight::regular))
                                 .multilineTextAlignment(HorizontalAlignment::center)},
                            {.spacing = 8})
                         .foregroundColor(secondary)
                         .padding(24)
                         .frame(filling())
                         .background(Fill(colorOf(background))));
  }
  return ZStack(std::move(layers));
}

}  // namespace kivo::kit_terminal_core
