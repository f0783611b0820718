#pragma once
// The views of one terminal session, drawn by the view library: the emulator's grid (runs of
// coloured text, the cursor, the selection), which sizes the pseudo-terminal to the space it is
// given, takes keyboard and input-method input while focused, scrolls back through the history
// with the wheel and copies its selection; and the container that frames it or shows why the
// shell did not start.

#include <memory>
#include <optional>
#include <utility>

#include "KitTerminalCore/TerminalSession.hpp"
#include "KivoUICore/AnyView.hpp"
#include "KivoUICore/Interaction.hpp"

namespace kivo::ui_core {
class ViewContext;
}

namespace kivo::kit_terminal_core {

// The visible state of a session in a stack of sessions.
struct TerminalSessionPresentation {
  bool isSelected = false;
  double opacity() const { return isSelected ? 1 : 0; }
  bool operator==(const TerminalSessionPresentation&) const = default;
};

// What a key means to the terminal (the encoding is the emulator's); false for keys it leaves to
// others: Ctrl+Shift+C and Ctrl+Shift+V (copy and paste) and keys that type nothing.
bool sendTerminalKey(KivoTerminalView& view, const ui_core::KeyEvent& event);

// A drag selection over the buffer: from where the pointer went down to where it is.
struct TerminalSelection {
  TerminalGridPoint anchor;
  TerminalGridPoint head;
  bool operator==(const TerminalSelection&) const = default;
  std::pair<TerminalGridPoint, TerminalGridPoint> ordered() const {
    return anchor < head ? std::pair{anchor, head} : std::pair{head, anchor};
  }
};

// One frame of the grid: the lines' runs at their cells (8 × 16 points each), backgrounds where
// they differ from the terminal's own, underlines, the cursor block and the selection.
struct TerminalGridView {
  TerminalScreen screen;
  PlatformColor background;
  PlatformColor caret;
  PlatformColor selectionColor;
  std::optional<TerminalSelection> selection;
  bool operator==(const TerminalGridView&) const = default;
  ui_core::AnyView body() const;
};

// The session's emulator view in the view hierarchy. Its first layout with a size starts the shell;
// every new size resizes the grid and the pseudo-terminal. The emulator view stays the session's,
// so a host built again shows the same screen and shell.
struct NativeTerminalHostView {
  std::shared_ptr<TerminalSession> session;
  bool operator==(const NativeTerminalHostView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

// The terminal padded by 10 on its own background colour, covered by the reason when the shell
// could not start.
struct TerminalSessionContainerView {
  std::shared_ptr<TerminalSession> session;
  bool operator==(const TerminalSessionContainerView&) const = default;
  ui_core::AnyView body(ui_core::ViewContext& context) const;
};

}  // namespace kivo::kit_terminal_core
