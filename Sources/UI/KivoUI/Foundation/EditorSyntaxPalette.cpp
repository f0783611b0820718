/*
 * Builds the colour sets a code editor paints with, either from fixed tables of hex strings or
 * from a chrome theme's colours. A preset selects a table row, which paletteOf turns into a
 * palette; a chrome theme first settles whether it counts as dark, then converts its colours to
 * hex and hands them to derived. Both routes fill the palette by position, so a change to its
 * field order must be followed in both. The hash at the end mixes the same fields in a fixed
 * order.
 */
#include "KivoUI/Foundation/EditorSyntaxPalette.hpp"

#include "KivoUI/Foundation/HexColor.hpp"
#include "KivoUI/Foundation/KivoAppChromeTheme.hpp"
#include "KivoUICore/RawValueTable.hpp"

namespace kivo::kivo_ui {
namespace {

using Preset = EditorSyntaxPalettePreset;

// These spellings serve both toString and parsing, so after a rename, text holding the old name no
// longer matches that preset.
constexpr ui_core::RawValueTable<Preset, 12> presetNames{{{
    {Preset::xcodeDark, "xcodeDark"},
    {Preset::xcodeLight, "xcodeLight"},
    {Preset::dracula, "dracula"},
    {Preset::oneDark, "oneDark"},
    {Preset::vscodeDark, "vscodeDark"},
    {Preset::vscodeLight, "vscodeLight"},
    {Preset::github, "github"},
    {Preset::githubDark, "githubDark"},
    {Preset::kivoDark, "kivoDark"},
    {Preset::kivoLight, "kivoLight"},
    {Preset::skyDark, "skyDark"},
    {Preset::skyLight, "skyLight"},
}}};

// One preset as its two tables give it; strings also colour characters.
struct PresetRow {
  const char* text;
  const char* insertionPoint;
  const char* invisibles;
  const char* background;
  const char* lineHighlight;
  const char* selection;
  // Kept apart from the selection colour because the hex strings have six digits and carry no
  // opacity.
  double selectionAlpha;
  const char* keywords;
  const char* commands;
  const char* types;
  const char* attributes;
  const char* variables;
  const char* values;
  const char* numbers;
  const char* strings;
  const char* comments;
};

// Named outside the table because standard(), the xcode preset and the kivo preset all use it; an
// edit here changes all three.
constexpr PresetRow xcodeDarkRow{"FFFFFF", "FFFFFF", "666666", "1D1D23", "34373F", "4C5972", 0.6,      "FF265F",
                                 "C8B68A", "42CCD5", "D598EA", "FFFFFF", "C8B68A", "FF6348", "FF6A56", "757F8B"};
constexpr PresetRow xcodeLightRow{"1C1C1F", "1C1C1F", "B3B3B8", "FAFAFC", "F0F2F8", "B8D1FA", 0.55,     "C71485",
                                  "8C6300", "216EB8", "8C45AD", "1C1C1F", "8C6300", "1C73D9", "C51A17", "6B7885"};

// In the order of the list of all presets; the kivo presets carry the xcode values.
constexpr PresetRow presetRows[] = {
    xcodeDarkRow,
    xcodeLightRow,
    {"F8F8F2", "F8F8F2", "6272A4", "282A36", "313341", "44475A", 0.65, "FF79C6", "FFB86C", "8BE9FD", "BD93F9", "F8F8F2",
     "FFB86C", "BD93F9", "F1FA8C", "6272A4"},
    {"ABB2BF", "ABB2BF", "5C6370", "282C34", "2C313A", "3E4451", 0.6, "C678DD", "D19A66", "E5C07B", "D19A66", "E06C75",
     "D19A66", "D19A66", "98C379", "5C6370"},
    {"D4D4D4", "AEAFAD", "6A6A6A", "1E1E1E", "2A2D2E", "264F78", 0.55, "569CD6", "DCDCAA", "4EC9B0", "9CDCFE", "9CDCFE",
     "CE9178", "B5CEA8", "CE9178", "6A9955"},
    {"000000", "000000", "BFBFBF", "FFFFFF", "F5F5F5", "ADD6FF", 0.55, "0000FF", "795E26", "267F99", "001080", "001080",
     "A31515", "098658", "A31515", "008000"},
    {"24292F", "24292F", "8C959F", "FFFFFF", "F6F8FA", "B6D3FC", 0.55, "CF222E", "953800", "0550AE", "8250DF", "24292F",
     "953800", "0550AE", "0A3069", "6E7781"},
    {"C9D1D9", "C9D1D9", "484F58", "0D1117", "161B22", "264F78", 0.55, "FF7B72", "D2A8FF", "79C0FF", "FFA657", "C9D1D9",
     "FFA657", "79C0FF", "A5D6FF", "8B949E"},
    xcodeDarkRow,
    xcodeLightRow,
    {"EAF6FF", "EAF6FF", "4B647A", "0D1B2E", "162A44", "1E3A5F", 0.6, "60A5FA", "FACC15", "38BDF8", "93C5FD", "EAF6FF",
     "FBBF24", "38BDF8", "FDE68A", "7F97AF"},
    {"102033", "102033", "7890A3", "FFFFFF", "EAF7FF", "BAE6FD", 0.55, "0284C7", "D97706", "0EA5E9", "0369A1", "102033",
     "B45309", "0284C7", "B91C1C", "64748B"},
};

EditorSyntaxTextStyle style(const std::string& hex) { return EditorSyntaxTextStyle(hex); }

// Fills the palette by position, wrapping text colours in a style and leaving the insertion point,
// background, line highlight and selection as plain hex. The strings cell goes in twice, so 16 row
// values fill 17 fields; for xcodeDark, strings and characters both become FF6A56.
EditorSyntaxPalette paletteOf(const PresetRow& row) {
  return {style(row.text),       row.insertionPoint,   style(row.invisibles), row.background,      row.lineHighlight,
          row.selection,         row.selectionAlpha,   style(row.keywords),   style(row.commands), style(row.types),
          style(row.attributes), style(row.variables), style(row.values),     style(row.numbers),  style(row.strings),
          style(row.strings),    style(row.comments)};
}

void combine(std::size_t& seed, std::size_t value) {
  // The shifted copies of the seed make the result depend on order, so two fields that swap
  // colours normally change the hash. The added constant keeps zeros from vanishing: seed 0 with
  // value 0 gives the constant, not 0.
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void combine(std::size_t& seed, const EditorSyntaxTextStyle& style) {
  combine(seed, std::hash<std::string>{}(style.colorHex));
  // Bold and italic are separate steps, so bold alone mixes in 1 then 0, and italic alone 0 then
  // 1.
  combine(seed, style.bold ? 1 : 0);
  combine(seed, style.italic ? 1 : 0);
}

}  // namespace

const std::vector<EditorSyntaxPalettePreset>& allEditorSyntaxPalettePresets() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<EditorSyntaxPalettePreset> all = presetNames.all();
  return all;
}

std::string_view toString(EditorSyntaxPalettePreset preset) noexcept { return presetNames.name(preset); }

std::optional<EditorSyntaxPalettePreset> editorSyntaxPalettePresetFromString(std::string_view text) noexcept {
  return presetNames.parse(text);
}

EditorSyntaxPalette EditorSyntaxPalette::preset(EditorSyntaxPalettePreset preset) {
  // The enumerator's value is the row index, so enumerators and rows must keep the same order and
  // the value must lie within 0 to 11.
  return paletteOf(presetRows[static_cast<std::size_t>(preset)]);
}

EditorSyntaxPalette EditorSyntaxPalette::standard(bool isDark) {
  return paletteOf(isDark ? xcodeDarkRow : xcodeLightRow);
}

EditorSyntaxPalette EditorSyntaxPalette::derived(const std::string& background, const std::string& lineHighlight,
                                                 const std::string& text, const std::string& accent,
                                                 const std::string& secondaryAccent, const std::string& tertiaryAccent,
                                                 bool isDark) {
  // Dark strings share the keyword colour; light ones share the colour of types, numbers and the
  // selection.
  const std::string& strings = isDark ? secondaryAccent : accent;
  // Three accents and the text colour cover most of the syntax, so several kinds look alike:
  // commands, attributes and values all take the tertiary accent. Invisibles and comments have no
  // argument and use fixed colours chosen by isDark.
  return {style(text),
          text,
          style(isDark ? "4B5563" : "B3B3B8"),
          background,
          lineHighlight,
          accent,
          isDark ? 0.45 : 0.4,
          style(secondaryAccent),
          style(tertiaryAccent),
          style(accent),
          style(tertiaryAccent),
          style(text),
          style(tertiaryAccent),
          style(accent),
          style(strings),
          style(strings),
          style(isDark ? "6272A4" : "6B7885")};
}

EditorSyntaxPalette KivoAppChromeTheme::derivedEditorSyntaxPalette(ColorScheme scheme) const {
  const auto atmosphere = atmosphereColors();
  const auto accent = accentColors();
  const ThemeAppearanceKind kind = appearanceKind();
  const Color primaryText = textPrimary();
  // The scheme passed in counts only for a theme that follows the system. A light theme asked with
  // a dark scheme still gives false here, and the same flag then steers every conversion and
  // choice below.
  const bool dark =
      kind == ThemeAppearanceKind::dark || (kind == ThemeAppearanceKind::system && scheme == ColorScheme::dark);
  const auto hex = [dark](const Color& color, const char* fallback) { return hexString(color, dark, fallback); };
  // The line highlight comes from the atmosphere's light tone in a dark palette and its deep tone
  // in a light one, while the background is the medium tone in both.
  return EditorSyntaxPalette::derived(hex(atmosphere.medium, dark ? "1C1C1E" : "FFFFFF"),
                                      hex(dark ? atmosphere.light : atmosphere.deep, dark ? "2C2C2E" : "F2F2F7"),
                                      hex(primaryText, dark ? "FFFFFF" : "1C1C1E"), hex(accent.primary, "0A84FF"),
                                      hex(accent.secondary, "5E5CE6"), hex(accent.tertiary, "30D158"), dark);
}

std::vector<ColorScheme> EditorSyntaxPaletteSchemes::colorSchemes(ThemeAppearanceKind kind) {
  switch (kind) {
    case ThemeAppearanceKind::dark:
      return {ColorScheme::dark};
    case ThemeAppearanceKind::light:
      return {ColorScheme::light};
    case ThemeAppearanceKind::system:
      // Leaves the switch for the return of both schemes, since such a theme can be shown in
      // either.
      break;
  }
  return {ColorScheme::dark, ColorScheme::light};
}

}  // namespace kivo::kivo_ui

// Equal palettes must hash alike. Leaving a field out would only cost more collisions, but mixing
// in something equality ignores would break lookups in hashed containers.
std::size_t std::hash<kivo::kivo_ui::EditorSyntaxPalette>::operator()(
    const kivo::kivo_ui::EditorSyntaxPalette& palette) const noexcept {
  using kivo::kivo_ui::combine;
  std::size_t seed = 0;
  const std::hash<std::string> text;
  combine(seed, palette.text);
  combine(seed, text(palette.insertionPointHex));
  combine(seed, palette.invisibles);
  combine(seed, text(palette.backgroundHex));
  combine(seed, text(palette.lineHighlightHex));
  combine(seed, text(palette.selectionHex));
  // -0 hashes as 0, since the two compare equal.
  combine(seed, std::hash<double>{}(palette.selectionAlpha == 0 ? 0.0 : palette.selectionAlpha));
  // Characters are mixed in as well as strings, though both builders above give them the same
  // colour, because they are a field of their own.
  for (const auto* style :
       {&palette.keywords, &palette.commands, &palette.types, &palette.attributes, &palette.variables, &palette.values,
        &palette.numbers, &palette.strings, &palette.characters, &palette.comments}) {
    combine(seed, *style);
  }
  return seed;
}
