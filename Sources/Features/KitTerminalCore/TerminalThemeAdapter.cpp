#include "KitTerminalCore/TerminalThemeAdapter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "KitTerminalCore/KivoTerminalView.hpp"

namespace kivo::kit_terminal_core {

EmulatorColor EmulatorColor::fromComponents(double red, double green, double blue) {
  auto component = [](double c) {
    return static_cast<std::uint16_t>(std::trunc(std::clamp(c * 65535.0, 0.0, 65535.0)));
  };
  return {component(red), component(green), component(blue)};
}

namespace {

using Components = std::array<double, 3>;
using Palette = std::array<Components, 16>;

const Palette defaultDarkPalette{{
    {0, 0, 0},
    {1, 0.267, 0.333},
    {0.2, 0.867, 0.6},
    {1, 0.8, 0.333},
    {0.333, 0.6, 1},
    {0.867, 0.533, 0.933},
    {0.333, 0.867, 0.933},
    {0.867, 0.867, 0.867},
    {0.533, 0.533, 0.533},
    {1, 0.4, 0.467},
    {0.467, 1, 0.733},
    {1, 0.933, 0.533},
    {0.533, 0.733, 1},
    {1, 0.667, 1},
    {0.533, 1, 1},
    {1, 1, 1},
}};
const Palette lightPalette{{
    {0, 0, 0},
    {0.8, 0, 0},
    {0, 0.6, 0},
    {0.8, 0.6, 0},
    {0, 0, 0.8},
    {0.8, 0, 0.8},
    {0, 0.8, 0.8},
    {0.6, 0.6, 0.6},
    {0.4, 0.4, 0.4},
    {1, 0.2, 0.2},
    {0.2, 0.8, 0.2},
    {1, 0.8, 0.2},
    {0.2, 0.2, 1},
    {1, 0.2, 1},
    {0.2, 1, 1},
    {0.933, 0.933, 0.933},
}};
const Palette midnightPalette{{
    {0.05, 0.05, 0.1},
    {0.867, 0.333, 0.333},
    {0.333, 0.867, 0.467},
    {0.867, 0.8, 0.333},
    {0.4, 0.533, 0.867},
    {0.8, 0.467, 0.867},
    {0.333, 0.8, 0.867},
    {0.8, 0.8, 0.8},
    {0.4, 0.4, 0.467},
    {1, 0.467, 0.467},
    {0.467, 1, 0.6},
    {1, 0.933, 0.467},
    {0.533, 0.667, 1},
    {1, 0.6, 1},
    {0.467, 1, 1},
    {1, 1, 1},
}};
const Palette solarizedPalette{{
    {0.027, 0.212, 0.259},
    {0.827, 0.11, 0.149},
    {0.522, 0.6, 0},
    {0.706, 0.545, 0},
    {0.149, 0.545, 0.824},
    {0.827, 0.212, 0.51},
    {0.165, 0.6, 0.6},
    {0.933, 0.91, 0.835},
    {0, 0.169, 0.212},
    {0.827, 0.11, 0.149},
    {0.522, 0.6, 0},
    {0.706, 0.545, 0},
    {0.149, 0.545, 0.824},
    {0.827, 0.212, 0.51},
    {0.165, 0.6, 0.6},
    {0.996, 0.965, 0.886},
}};
const Palette highContrastPalette{{
    {0.2, 0.2, 0.2},
    {1, 0.333, 0.333},
    {0.333, 1, 0.333},
    {1, 1, 0.333},
    {0.333, 0.533, 1},
    {1, 0.333, 1},
    {0.333, 1, 1},
    {0.867, 0.867, 0.867},
    {0.467, 0.467, 0.467},
    {1, 0.467, 0.467},
    {0.467, 1, 0.467},
    {1, 1, 0.467},
    {0.467, 0.667, 1},
    {1, 0.467, 1},
    {0.467, 1, 1},
    {1, 1, 1},
}};
const Palette draculaPalette{{
    {0.129, 0.133, 0.173},
    {1, 0.333, 0.333},
    {0.314, 0.98, 0.482},
    {0.945, 0.98, 0.549},
    {0.741, 0.576, 0.976},
    {1, 0.475, 0.776},
    {0.545, 0.914, 0.992},
    {0.973, 0.973, 0.949},
    {0.384, 0.447, 0.643},
    {1, 0.431, 0.431},
    {0.412, 1, 0.58},
    {1, 1, 0.647},
    {0.839, 0.674, 1},
    {1, 0.573, 0.875},
    {0.643, 1, 1},
    {1, 1, 1},
}};
const Palette monokaiPalette{{
    {0.149, 0.157, 0.133},
    {0.973, 0.282, 0.545},
    {0.565, 0.835, 0.259},
    {0.898, 0.639, 0.31},
    {0.545, 0.596, 0.827},
    {0.973, 0.282, 0.545},
    {0.4, 0.812, 0.843},
    {0.969, 0.969, 0.89},
    {0.459, 0.447, 0.38},
    {1, 0.4, 0.62},
    {0.678, 0.9, 0.357},
    {0.961, 0.733, 0.388},
    {0.631, 0.678, 0.902},
    {1, 0.4, 0.62},
    {0.502, 0.886, 0.922},
    {1, 1, 0.949},
}};
const Palette oneDarkPalette{{
    {0.18, 0.2, 0.247},
    {0.863, 0.475, 0.62},
    {0.612, 0.812, 0.412},
    {0.878, 0.776, 0.424},
    {0.439, 0.627, 0.816},
    {0.706, 0.545, 0.855},
    {0.4, 0.78, 0.816},
    {0.655, 0.69, 0.757},
    {0.376, 0.412, 0.486},
    {0.933, 0.576, 0.722},
    {0.722, 0.89, 0.522},
    {0.953, 0.855, 0.506},
    {0.545, 0.722, 0.898},
    {0.8, 0.643, 0.933},
    {0.502, 0.855, 0.886},
    {0.78, 0.816, 0.886},
}};
const Palette githubDarkPalette{{
    {0.106, 0.11, 0.141},
    {1, 0.533, 0.388},
    {0.58, 0.878, 0.451},
    {0.933, 0.847, 0.353},
    {0.545, 0.773, 0.922},
    {0.827, 0.624, 0.898},
    {0.451, 0.859, 0.878},
    {0.831, 0.878, 0.922},
    {0.31, 0.357, 0.408},
    {1, 0.627, 0.49},
    {0.69, 0.933, 0.565},
    {1, 0.922, 0.447},
    {0.651, 0.859, 1},
    {0.933, 0.737, 1},
    {0.557, 0.933, 0.957},
    {0.953, 0.973, 1},
}};
const Palette nordPalette{{
    {0.133, 0.157, 0.204},
    {0.749, 0.38, 0.412},
    {0.639, 0.843, 0.525},
    {0.878, 0.776, 0.424},
    {0.545, 0.722, 0.898},
    {0.89, 0.545, 0.698},
    {0.451, 0.8, 0.8},
    {0.78, 0.816, 0.886},
    {0.318, 0.357, 0.439},
    {0.859, 0.475, 0.506},
    {0.749, 0.922, 0.62},
    {0.957, 0.875, 0.522},
    {0.631, 0.8, 0.957},
    {0.969, 0.647, 0.804},
    {0.549, 0.89, 0.89},
    {0.867, 0.898, 0.945},
}};

std::vector<EmulatorColor> emulatorColors(const Palette& palette) {
  std::vector<EmulatorColor> colors;
  colors.reserve(palette.size());
  for (const auto& [red, green, blue] : palette) colors.push_back(EmulatorColor::fromComponents(red, green, blue));
  return colors;
}

struct ThemeRow {
  std::string_view id;
  struct {
    PlatformColor foreground, background, cursor, selection;
    const Palette& palette;
  } colors;
};

const ThemeRow themeRows[] = {
    {"xcode-dark", {{1, 1, 1, 1}, {0.116, 0.116, 0.137, 1}, {1, 1, 1, 0.7}, {0.298, 0.349, 0.447, 0.6}, defaultDarkPalette}},
    {"xcode-light", {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0.7}, {0, 0.478, 1, 0.2}, lightPalette}},
    {"midnight", {{0.933, 0.933, 0.933, 1}, {0.059, 0.059, 0.098, 1}, {0.933, 0.933, 0.933, 0.7}, {0.216, 0.275, 0.392, 0.6}, midnightPalette}},
    {"solarized-dark", {{0.706, 0.725, 0.702, 1}, {0, 0.169, 0.212, 1}, {0.706, 0.725, 0.702, 0.7}, {0.078, 0.282, 0.341, 0.6}, solarizedPalette}},
    {"solarized-light", {{0.278, 0.294, 0.271, 1}, {0.933, 0.91, 0.835, 1}, {0.278, 0.294, 0.271, 0.7}, {0.776, 0.745, 0.663, 0.6}, solarizedPalette}},
    {"high-contrast", {{1, 1, 1, 1}, {0, 0, 0, 1}, {1, 1, 1, 0.9}, {0.3, 0.3, 0.5, 0.7}, highContrastPalette}},
    {"dracula", {{0.973, 0.973, 0.949, 1}, {0.157, 0.165, 0.212, 1}, {0.973, 0.973, 0.949, 0.7}, {0.267, 0.278, 0.353, 0.6}, draculaPalette}},
    {"monokai", {{0.969, 0.969, 0.89, 1}, {0.149, 0.157, 0.133, 1}, {0.969, 0.969, 0.89, 0.7}, {0.38, 0.38, 0.38, 0.5}, monokaiPalette}},
    {"one-dark", {{0.655, 0.69, 0.757, 1}, {0.18, 0.2, 0.247, 1}, {0.655, 0.69, 0.757, 0.7}, {0.31, 0.337, 0.4, 0.5}, oneDarkPalette}},
    {"github-dark", {{0.831, 0.878, 0.922, 1}, {0.106, 0.11, 0.141, 1}, {0.831, 0.878, 0.922, 0.7}, {0.259, 0.286, 0.349, 0.5}, githubDarkPalette}},
    {"nord", {{0.78, 0.816, 0.886, 1}, {0.133, 0.157, 0.204, 1}, {0.78, 0.816, 0.886, 0.7}, {0.275, 0.31, 0.384, 0.5}, nordPalette}},
};

TerminalThemeAdapter::TerminalColors fromRow(const ThemeRow& row) {
  return {row.colors.foreground, row.colors.background, row.colors.cursor, row.colors.selection,
          emulatorColors(row.colors.palette)};
}

}  // namespace

TerminalThemeAdapter::TerminalColors::TerminalColors(PlatformColor foreground, PlatformColor background,
                                                     PlatformColor cursor, PlatformColor selection,
                                                     std::vector<EmulatorColor> ansiColors)
    : foreground(foreground),
      background(background),
      cursor(cursor),
      selection(selection),
      ansiColors(std::move(ansiColors)) {}

TerminalThemeAdapter::TerminalColors::TerminalColors(std::string_view themeID)
    : TerminalColors(TerminalThemeAdapter::colors(themeID)) {}

TerminalThemeAdapter::TerminalColors TerminalThemeAdapter::colors(std::string_view themeID) {
  for (const ThemeRow& row : themeRows) {
    if (row.id == themeID) return fromRow(row);
  }
  return colorsIsDark(true);
}

TerminalThemeAdapter::TerminalColors TerminalThemeAdapter::colorsIsDark(bool isDark) {
  if (isDark) {
    return {PlatformColor::grey(0.92, 1), {0.116, 0.116, 0.137, 1}, PlatformColor::grey(0.92, 0.7),
            {0.298, 0.349, 0.447, 0.6}, emulatorColors(defaultDarkPalette)};
  }
  return {PlatformColor::grey(0.12, 1), {1, 1, 1, 1}, PlatformColor::grey(0.12, 0.7), {0, 0.478, 1, 0.2},
          emulatorColors(lightPalette)};
}

void TerminalThemeAdapter::apply(const TerminalColors& colors, KivoTerminalView& view) {
  view.setNativeForegroundColor(colors.foreground);
  view.setNativeBackgroundColor(colors.background);
  view.setCaretColor(colors.cursor);
  view.setCaretTextColor(colors.cursor);
  view.setSelectedTextBackgroundColor(colors.selection);
  view.installColors(colors.ansiColors);  // the view ignores a palette of another size
  view.softReset();
  view.feed("");
}

}  // namespace kivo::kit_terminal_core
