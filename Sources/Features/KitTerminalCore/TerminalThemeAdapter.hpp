#pragma once
// The colours of a terminal for the workbench's current editor theme.

#include <string_view>
#include <vector>

#include "KitTerminalCore/TerminalColor.hpp"

namespace kivo::kit_terminal_core {

class KivoTerminalView;

struct TerminalThemeAdapter {
  TerminalThemeAdapter() = delete;

  struct TerminalColors {
    PlatformColor foreground;
    PlatformColor background;
    PlatformColor cursor;     // the caret, and the text under it
    PlatformColor selection;  // background of selected text
    std::vector<EmulatorColor> ansiColors;  // entries 0 to 15

    TerminalColors(PlatformColor foreground, PlatformColor background, PlatformColor cursor, PlatformColor selection,
                   std::vector<EmulatorColor> ansiColors);
    explicit TerminalColors(std::string_view themeID);
    bool operator==(const TerminalColors&) const = default;
  };

  // The colours of the eleven themes with colours of their own (ids compared exactly); the
  // default dark colours for any other id.
  static TerminalColors colors(std::string_view themeID);
  // The default dark colours, or the default light ones (named apart: a text literal would
  // choose a Boolean overload).
  static TerminalColors colorsIsDark(bool isDark);
  // Applies the colours to the view, soft-resets its emulator and has it redraw.
  static void apply(const TerminalColors& colors, KivoTerminalView& view);
};

}  // namespace kivo::kit_terminal_core
