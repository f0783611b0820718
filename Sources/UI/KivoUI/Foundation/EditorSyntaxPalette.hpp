#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KivoUI/Foundation/Color.hpp"

namespace kivo::kivo_ui {

// One token class's look in the code editor: a foreground colour as six upper-case hex digits
// (red, green, blue, no prefix) and two faces.
struct EditorSyntaxTextStyle {
  explicit EditorSyntaxTextStyle(std::string colorHex, bool bold = false, bool italic = false)
      : colorHex(std::move(colorHex)), bold(bold), italic(italic) {}

  std::string colorHex;
  bool bold;
  bool italic;

  bool operator==(const EditorSyntaxTextStyle&) const = default;
};

enum class EditorSyntaxPalettePreset {
  xcodeDark,
  xcodeLight,
  dracula,
  oneDark,
  vscodeDark,
  vscodeLight,
  github,
  githubDark,
  kivoDark,
  kivoLight,
  skyDark,
  skyLight,
};

// The twelve presets in the order of the list of all cases.
const std::vector<EditorSyntaxPalettePreset>& allEditorSyntaxPalettePresets();
// The raw value is the case name; reading matches it exactly (case-sensitive) or gives none.
std::string_view toString(EditorSyntaxPalettePreset preset) noexcept;
std::optional<EditorSyntaxPalettePreset> editorSyntaxPalettePresetFromString(std::string_view text) noexcept;

// The code editor's colours: one style per token class, plus the background, current-line
// highlight, selection (with its opacity) and caret colours, all as hex strings. Equality and hash
// go over every field; a selection opacity of 0 and of -0 compare and hash alike.
struct EditorSyntaxPalette {
  EditorSyntaxTextStyle text;
  std::string insertionPointHex;
  EditorSyntaxTextStyle invisibles;
  std::string backgroundHex;
  std::string lineHighlightHex;
  std::string selectionHex;
  double selectionAlpha;
  EditorSyntaxTextStyle keywords;
  EditorSyntaxTextStyle commands;
  EditorSyntaxTextStyle types;
  EditorSyntaxTextStyle attributes;
  EditorSyntaxTextStyle variables;
  EditorSyntaxTextStyle values;
  EditorSyntaxTextStyle numbers;
  EditorSyntaxTextStyle strings;
  EditorSyntaxTextStyle characters;
  EditorSyntaxTextStyle comments;

  bool operator==(const EditorSyntaxPalette&) const = default;

  static EditorSyntaxPalette preset(EditorSyntaxPalettePreset preset);
  // The values of xcodeDark when dark, of xcodeLight otherwise.
  static EditorSyntaxPalette standard(bool isDark);
  // A palette from six hex strings: the text also colours the caret and variables; the accent the
  // selection, types and numbers; the secondary accent the keywords; the tertiary accent commands,
  // attributes and values; strings take the secondary accent when dark and the accent when light.
  static EditorSyntaxPalette derived(const std::string& background, const std::string& lineHighlight,
                                     const std::string& text, const std::string& accent,
                                     const std::string& secondaryAccent, const std::string& tertiaryAccent,
                                     bool isDark);
};

// The colour schemes a theme of an appearance needs palettes for: [dark], [light], or for a theme
// that follows the system [dark, light].
namespace EditorSyntaxPaletteSchemes {
std::vector<ColorScheme> colorSchemes(ThemeAppearanceKind kind);
}  // namespace EditorSyntaxPaletteSchemes

}  // namespace kivo::kivo_ui

template <>
struct std::hash<kivo::kivo_ui::EditorSyntaxPalette> {
  std::size_t operator()(const kivo::kivo_ui::EditorSyntaxPalette& palette) const noexcept;
};
